// The shared library's own translation unit. The process-wide objects live in tb_core, which the
// library links whole; loading builds them, unloading tears them down (runtime/process_objects.cpp).
