target_sources(tb_core PRIVATE target_choice.cpp)
