target_sources(tb_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/remember_info.cpp)
