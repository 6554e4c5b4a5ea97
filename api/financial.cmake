# The financial requests besides the payment (pre-authorisation and its completion, refund,
# authorisation adjustment, reversal, balance inquiry, card authentication) and their flat
# families.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/authorization_adjustment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/balance_inquiry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/card_authentication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_financial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preauth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preauth_completion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refund.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reversal.cpp)
tb_exports(financial-exports.txt)
