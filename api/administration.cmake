# Reconciliation, message status, abort and event notification, with their flat families.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/abort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/abort_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_to_notify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_administration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reconciliation.cpp)
tb_exports(administration-exports.txt)
