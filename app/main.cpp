// hollin-run APP_DIR: runs a hybrid application folder.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s APP_DIR\n", argv[0]);
        return 2;
    }
    return 0;
}
