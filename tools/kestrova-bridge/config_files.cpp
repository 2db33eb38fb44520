// The configuration's file I/O: reading the file itself, then the files it
// names (the password, the certificates), after parsing has checked the text.
#include "tools/kestrova-bridge/config.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace kestrova::bridge {

namespace {

constexpr std::size_t kLargestConfig = 1 << 20;
constexpr std::size_t kLongestPasswordFile = 4096;

// At most limit bytes: a file named by mistake (/dev/zero, a disk image)
// must not fill the memory.
std::optional<std::string> readUpTo(const std::string& path, std::size_t limit, std::string& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) {
        reason = "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    return text;
}

// The password: the file's first line, without its line end.
std::optional<std::string> readPassword(const NamedFile& named, std::string& reason)
{
    auto text = readUpTo(named.path, kLongestPasswordFile, reason);
    if (!text) return std::nullopt;
    text->erase(std::min(text->find('\n'), text->size()));
    if (!text->empty() && text->back() == '\r') text->pop_back();
    if (text->empty()) {
        reason = named.path + " is empty";
        return std::nullopt;
    }
    return text;
}

}  // namespace

ConfigResult resolveFiles(Config config)
{
    for (const NamedFile& named : config.files) {
        std::string reason;
        if (named.use == NamedFile::Use::Readable) {
            if (::access(named.path.c_str(), R_OK) != 0) reason = "cannot read " + named.path + ": " + std::strerror(errno);
        } else if (auto password = readPassword(named, reason)) {
            config.mqtt.password = std::move(*password);
        }
        if (!reason.empty()) return ConfigError{config.file, named.line, named.key, reason};
    }
    return config;
}

ConfigResult loadConfig(const std::string& file, const std::string& hostName)
{
    std::string reason;
    const auto text = readUpTo(file, kLargestConfig, reason);
    if (!text) return ConfigError{file, 0, {}, reason.substr(reason.find(": ") + 2)};
    ConfigResult parsed = parseConfig(*text, file, hostName);
    if (auto* config = std::get_if<Config>(&parsed)) return resolveFiles(std::move(*config));
    return parsed;
}

}  // namespace kestrova::bridge
