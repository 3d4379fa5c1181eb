orvalis_add_test(NAME test_model_geometry SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/media_geometry_test.cpp
  LIBS model)
