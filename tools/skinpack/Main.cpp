// skinpack OUTDIR DESCRIPTION...: draws the pictures of the descriptions and writes their
// packages below OUTDIR (ini folders are found beside the first description).
#include "tools/skinpack/SkinPack.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: skinpack OUTDIR DESCRIPTION...\n";
        return 2;
    }
    try {
        skinpack::TDescription desc;
        for (int i = 2; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            if (!in) throw std::runtime_error(std::string("cannot read ") + argv[i]);
            std::ostringstream text;
            text << in.rdbuf();
            skinpack::MergeDescription(desc, text.str(), argv[i]);
        }
        skinpack::BuildPackages(desc, std::filesystem::path(argv[2]).parent_path().string(), argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "skinpack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
