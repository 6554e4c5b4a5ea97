# casp reply reader: reply documents into the response records.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/casp_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/casp_reader_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/casp_reader_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/casp_reader_schema.cpp)
