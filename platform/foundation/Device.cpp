#include "platform/foundation/Device.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"

namespace plat {

namespace {
constexpr const char* kDefaultSystemVersion = "12.0";
constexpr const char* kDefaultModel = "Linux";
constexpr const char* kDefaultLocale = "en_US";
}  // namespace

Device& Device::current()
{
    static auto* device = new Device();
    return *device;
}

Device::Device() { reset(); }

void Device::reset()
{
    std::string locale = localeFromEnvironment();
    std::string machine = machineFromSystem();
    std::lock_guard lock(m_mutex);
    m_systemVersion = kDefaultSystemVersion;
    m_model = kDefaultModel;
    m_machine = std::move(machine);
    m_localeIdentifier = locale.empty() ? kDefaultLocale : locale;
    m_webKitVersion.clear();
}

std::string Device::read(std::string Device::*field) const
{
    std::lock_guard lock(m_mutex);
    return this->*field;
}

void Device::write(std::string Device::*field, std::string value)
{
    std::lock_guard lock(m_mutex);
    this->*field = std::move(value);
}

std::string Device::systemVersion() const { return read(&Device::m_systemVersion); }
void Device::setSystemVersion(std::string version) { write(&Device::m_systemVersion, std::move(version)); }
std::string Device::model() const { return read(&Device::m_model); }
void Device::setModel(std::string model) { write(&Device::m_model, std::move(model)); }
std::string Device::machine() const { return read(&Device::m_machine); }
void Device::setMachine(std::string machine) { write(&Device::m_machine, std::move(machine)); }
std::string Device::localeIdentifier() const { return read(&Device::m_localeIdentifier); }
void Device::setLocaleIdentifier(std::string identifier) { write(&Device::m_localeIdentifier, std::move(identifier)); }
void Device::simulateLocaleChange(std::string identifier)
{
    setLocaleIdentifier(std::move(identifier));
    NotificationCenter::defaultCenter().post(kCurrentLocaleDidChangeNotification);
}

std::string Device::webKitVersion() const { return read(&Device::m_webKitVersion); }
void Device::setWebKitVersion(std::string version) { write(&Device::m_webKitVersion, std::move(version)); }

std::string Device::normaliseLocale(std::string_view posixLocale)
{
    std::string_view name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    auto separator = name.find_first_of("_-");
    std::string result = lowercase(name.substr(0, separator));
    if (separator == std::string_view::npos)
        return result;
    result += '_';
    for (char c : name.substr(separator + 1))
        result += c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return result;
}

std::string Device::localeFromEnvironment()
{
    // The first variable that is set decides, as in setlocale(LC_MESSAGES, "").
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return normaliseLocale(value);
    }
    return {};
}

std::string Device::machineFromSystem()
{
    struct utsname names {};
    if (uname(&names) != 0)
        return {};
    return names.machine;
}

}  // namespace plat
