/*
 * Makes a uniquely named folder under the system temporary folder when constructed and deletes it,
 * with all contents, when destroyed. File builds paths inside it. The static Write and Read copy
 * whole files as raw bytes, with no newline translation.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

class TTempFolder {
public:
    TTempFolder()
    {
        // mkdtemp replaces the trailing six X characters in place, so the pattern must be a
        // writable buffer ending in XXXXXX; pattern.data() provides that buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "levkar-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        fPath = pattern;
    }
    ~TTempFolder()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(fPath, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return fPath; }
    // The full path of `name` inside the folder.
    std::string File(const std::string& name) const { return (fPath / name).string(); }

    static void Write(const std::filesystem::path& p, const std::string& data)
    {
        std::ofstream out(p, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    static std::string Read(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path fPath;
};
