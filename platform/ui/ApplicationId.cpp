/*
 * Turns a bundle identifier into a GApplication id. A valid identifier passes through unchanged.
 * Any other is split on dots, cleaned element by element, placed under a fixed prefix when it has
 * fewer than two elements, joined again and checked again.
 */
#include "platform/ui/ApplicationId.h"

#include <gio/gio.h>

#include <vector>

#include "platform/foundation/Log.h"

namespace plat {

namespace {

bool isIdCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string applicationIdForBundleIdentifier(std::string_view bundleIdentifier)
{
    const std::string original(bundleIdentifier);
    if (g_application_id_is_valid(original.c_str()))
        return original;

    std::vector<std::string> elements;
    std::string element;
    // Empty elements, from leading, trailing or doubled dots, are dropped here. For example,
    // "a..b." yields "a" and "b".
    auto finishElement = [&] {
        if (element.empty())
            return;
        if (element.front() >= '0' && element.front() <= '9')
            element.insert(element.begin(), '_');
        elements.push_back(std::move(element));
        // The string is cleared after the move so that the next element starts empty; a moved-from
        // std::string has an unspecified value.
        element.clear();
    };
    for (char c : bundleIdentifier) {
        if (c == '.')
            finishElement();
        else
            element.push_back(isIdCharacter(c) ? c : '_');
    }
    finishElement();
    if (elements.empty())
        elements.push_back("app");
    // For example, "tool" gives one element and becomes "local.hollin.tool".
    if (elements.size() == 1)
        elements.insert(elements.begin(), {"local", "hollin"});

    std::string id;
    for (const auto& part : elements)
        id += (id.empty() ? "" : ".") + part;
    // The rebuilt id is validated again, and a failure is fatal instead of being returned to the
    // caller.
    if (!g_application_id_is_valid(id.c_str()))
        fatal("The bundle identifier '" + original
              + "' cannot be made into a desktop application id: at most 255 characters of letters, digits, '_' and "
                "'-' in '.'-separated elements.");
    log("Application id '" + id + "' stands for the bundle identifier '" + original + "'.");
    return id;
}

}  // namespace plat
