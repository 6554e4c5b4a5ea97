// Pseudo-terminals that stand in for USB serial terminals.
//
// The simulated terminal (tests/sim) offers its serial line on a pseudo-terminal, which no USB
// port list shows, so a request routed to it would find its port absent and USB discovery would
// never probe it. A host that runs
// against the simulator names such ports in the environment variable
// TALLYBROOK_SIMULATED_SERIAL_PORTS ("pts/3", several separated by commas); the library's list of
// present terminal ports then holds them besides the USB devices. Only "pts/N" names are taken.
#pragma once

// Reads the variable once per process and extends the port list when it names any port. Called
// before a request chooses its terminal and before the settings object starts USB discovery.
void InstallSimulatedSerialPorts();
