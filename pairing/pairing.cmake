# Pairing with a LAN terminal: the cryptography, the messages, the session, both roles.
target_sources(tb_core PRIVATE
  encoding.cpp ec_keys.cpp key_derivation.cpp auth_item.cpp auth_messages.cpp pairing_session.cpp
  pairing_dialog.cpp paired_terminal.cpp pairing_responder.cpp handshake_auth.cpp pairing_exports.cpp)
tb_exports(pairing-exports.txt)
