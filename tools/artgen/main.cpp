// artgen: draws the game's pictures and synthesises its sounds from the art manifest.
//
//   artgen --manifest FILE --out RES_DIR [--stamp FILE] [--list]
//
// Files are written only when their bytes change, through a temporary file and a rename, so
// that several builds sharing one source tree can run it at the same time.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/artgen/ArtPainter.h"
#include "tools/artgen/Manifest.h"
#include "tools/artgen/SoundMaker.h"

namespace fs = std::filesystem;

namespace {

bool sameBytes(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened counts as different, so store goes on to write it.
    if (!in) return false;
    std::vector<unsigned char> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return old == bytes;
}

// 0: unchanged, 1: written, -1: failed.
int store(const fs::path& file, const std::vector<unsigned char>& bytes) {
    // Leaving an equal file alone also keeps its modification time, so build steps that go by time
    // see no change.
    if (sameBytes(file, bytes)) return 0;
    std::error_code ec;
    // The result is not checked here: if the directory is missing, opening the temporary file
    // below fails and is reported there.
    fs::create_directories(file.parent_path(), ec);
    // The temporary file lies beside its target, so the rename stays within one directory, and the
    // process id keeps parallel runs from writing to the same name.
    const fs::path temp = file.string() + ".tmp" + std::to_string(::getpid());
    {
        // The inner block closes the stream before the rename, so buffered bytes are passed on
        // first.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "artgen: cannot write " << temp << std::endl;
            return -1;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        std::cerr << "artgen: cannot replace " << file << ": " << ec.message() << std::endl;
        // Runs after the message, because it overwrites ec.
        fs::remove(temp, ec);
        return -1;
    }
    return 1;
}

int usage() {
    std::cerr << "usage: artgen --manifest FILE --out RES_DIR [--stamp FILE] [--list]" << std::endl;
    // A wrong command line exits with 2, failed work with 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string manifestFile, outDir, stampFile;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that comes last without its value matches no branch and ends in the usage
        // text.
        if (arg == "--manifest" && i + 1 < argc) {
            manifestFile = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (arg == "--stamp" && i + 1 < argc) {
            stampFile = argv[++i];
        } else if (arg == "--list") {
            list = true;
        } else {
            return usage();
        }
    }
    if (manifestFile.empty() || (outDir.empty() && !list)) return usage();

    Manifest manifest;
    std::string error;
    if (!manifest.load(manifestFile, error)) {
        std::cerr << "artgen: " << error << std::endl;
        return 1;
    }
    // Prints the names after ranges and twins were expanded and draws nothing, so it needs no
    // output directory. For a font only the description is listed, not its page.
    if (list) {
        for (const auto& img : manifest.images) std::cout << img.path << "\n";
        for (const auto& snd : manifest.sounds) std::cout << snd.path << "\n";
        for (const auto& font : manifest.fonts) std::cout << font.path << "\n";
        return 0;
    }
    int written = 0, failed = 0;
    for (const auto& img : manifest.images) {
        // An empty result means failure, with the reason in error. The loop goes on after it, so
        // one run reports every picture that fails; an unchanged file, where r is 0, adds to
        // neither count.
        const auto png = paintImage(img, error);
        const int r = png.empty() ? -1 : store(fs::path(outDir) / img.path, png);
        if (png.empty()) std::cerr << "artgen: " << error << std::endl;
        written += r > 0;
        failed += r < 0;
    }
    for (const auto& snd : manifest.sounds) {
        const auto data = makeSound(snd, error);
        const int r = data.empty() ? -1 : store(fs::path(outDir) / snd.path, data);
        if (data.empty()) std::cerr << "artgen: " << error << std::endl;
        written += r > 0;
        failed += r < 0;
    }
    for (const auto& font : manifest.fonts) {
        std::string description;
        std::vector<unsigned char> page;
        if (!paintFont(font, description, page, error)) {
            std::cerr << "artgen: " << error << std::endl;
            ++failed;
            continue;
        }
        const fs::path fnt = fs::path(outDir) / font.path;
        const int a = store(fnt, std::vector<unsigned char>(description.begin(), description.end()));
        // The extension is replaced on a copy, so "Fonts/GamePlayTime.fnt" gets its page as
        // "Fonts/GamePlayTime.png". The two files are stored and counted separately, so one font
        // can add 2 to written.
        const int b = store(fs::path(fnt).replace_extension(".png"), page);
        written += (a > 0) + (b > 0);
        failed += (a < 0) + (b < 0);
    }
    std::cout << "artgen: " << manifest.images.size() << " images, " << manifest.sounds.size()
              << " sounds, " << written << " rewritten" << std::endl;
    // The stamp is written only after a run without failures, so a build that waits for it tries
    // again. It is renewed even when no picture or sound changed.
    if (failed > 0) return 1;
    if (!stampFile.empty()) {
        std::error_code ec;
        fs::create_directories(fs::path(stampFile).parent_path(), ec);
        std::ofstream(stampFile) << manifest.images.size() << " images, " << manifest.sounds.size()
                                 << " sounds\n";
    }
    return 0;
}
