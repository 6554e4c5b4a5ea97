# LAN discovery, the discovery intake and the hand-over to the window or the pending list.
target_sources(tb_core PRIVATE
  discovery_objects.cpp installation_constants.cpp discovery_documents.cpp local_address.cpp subnet_purge.cpp
  discovery_intake.cpp terminal_admission.cpp terminal_handover.cpp pairing_hooks.cpp lan_exchange.cpp lan_discovery.cpp lan_threads.cpp)
