# casp request writer: exchange identifiers and times, the bounded XML appender, the request
# writers of every kind, card-data masking, and the shared service vocabulary.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/exchange_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_appender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/card_mask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/casp_writer_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/casp_writer_payment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/casp_writer_inquiry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/casp_writer_device.cpp)
