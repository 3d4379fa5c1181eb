orvalis_add_test(NAME test_model_params SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/media_param_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo_ctrl_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scaled_param_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_types_test.cpp
  LIBS model)
