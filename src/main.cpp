// The game executable: hands the command line to the application frame.
#include "app/game_main.h"

int main(int argc, char** argv) { return app::GameMain(argc, argv); }
