// Stands in for the system's opener in tests: appends its argument to the file
// named by WEBSHELL_OPEN_LOG, one line each.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* log = std::getenv("WEBSHELL_OPEN_LOG");
    if (!log || argc < 2) return 2;
    FILE* f = std::fopen(log, "a");
    if (!f) return 1;
    std::fprintf(f, "%s\n", argv[1]);
    std::fclose(f);
    return 0;
}
