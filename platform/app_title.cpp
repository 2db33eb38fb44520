/*
 * Cuts an executable's path down to a title by string work alone.
 */
#include "platform/app_title.h"

#include <cctype>

namespace kestrova::platform {

std::string applicationTitleFromPath(const std::string& executablePath)
{
    std::string name = executablePath;
    // The directory goes first, or a dot in it would cut the name: "/opt/v1.2/APP.exe" leaves
    // "APP.exe".
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    for (std::size_t i = 1; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

}  // namespace kestrova::platform
