// The program's callbacks by name, for the panel files.
#pragma once

// Hands the engine the table of every callback the panel files may name.
void RegisterProgramCallbacks();

// The program's entry (its `main`, renamed for the start-up code).
int CviProgramMain(int argc, char* argv[]);
