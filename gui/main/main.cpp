// corvel-gui: the Tavelon desktop program.
#include "gui/main/start.hpp"

int main(int argc, char** argv) { return corvel_gui::main::run(argc, argv); }
