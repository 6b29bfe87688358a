#include "commands.h"

int main(int argc, char** argv) {
    pw::cli::Args args(argv + 1, argv + argc);
    return pw::cli::run(args);
}
