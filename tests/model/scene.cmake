orvalis_add_test(NAME test_model_scene SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scene_timeline_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_object_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_record_test.cpp
  LIBS model)
