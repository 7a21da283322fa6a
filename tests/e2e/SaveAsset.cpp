// hollin-test-save-asset: saves a file into the user's photo library (the one hollin-run
// opens: $XDG_DATA_HOME/hollin/photos) as a photo dated 2023-11-14 22:13:20 UTC, the way
// the camera will, and prints the new asset's URL. Exit status 0 when it was saved.
//   hollin-test-save-asset FILE EXTENSION
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/media/AssetStore.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: hollin-test-save-asset FILE EXTENSION\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "hollin-test-save-asset: cannot read %s\n", argv[1]);
        return 1;
    }
    const plat::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto store = plat::AssetStore::open(plat::AssetStore::userLibraryFolder());
    auto asset = store->saveAsset(bytes, argv[2], {"photo", 1700000000.0, 1});
    if (asset.isError()) {
        std::fprintf(stderr, "hollin-test-save-asset: %s\n", asset.error().reason().c_str());
        return 1;
    }
    std::printf("%s\n", asset->url().c_str());
    return 0;
}
