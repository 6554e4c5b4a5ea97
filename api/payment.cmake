# Request frame, payment, items and code tables, with the flat families of the payment and items.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/code_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exchange_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_payment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resend_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setter_text.cpp)
tb_exports(payment-exports.txt)
