#include "main/shell_main.hpp"

int main(int argc, char** argv) { kivor::shell_main(argc, argv); }
