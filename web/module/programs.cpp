// The programs of the JavaScript module's binary: argv[1] names the one to
// run, "table" (magstation-table) or "dialogue" (magstation), and the rest
// of the command line is that program's. Their mains are the programs' own,
// compiled under other names (CMakeLists.txt). The module starts a fresh
// instance for every run, so neither needs to be run twice in one.
#include <cstdio>
#include <cstring>

int magstation_table_main(int argc, char** argv);
int magstation_dialogue_main(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc >= 2) {
        char table_name[] = "magstation-table";
        char dialogue_name[] = "magstation";
        if (std::strcmp(argv[1], "table") == 0) {
            argv[1] = table_name;
            return magstation_table_main(argc - 1, argv + 1);
        }
        if (std::strcmp(argv[1], "dialogue") == 0) {
            argv[1] = dialogue_name;
            return magstation_dialogue_main(argc - 1, argv + 1);
        }
    }
    std::fputs("usage: magstation-module table|dialogue [argument...]\n", stderr);
    return 2;
}
