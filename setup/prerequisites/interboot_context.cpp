/*
 * Keeps named values in a current-user registry key so that prerequisite exit codes stored before
 * a restart can be read back afterwards. RegistryValue writes each name once, as text, and reads
 * text, number or binary values back as text. On destruction it first hands itself to its
 * read-back function, then deletes the key when m_deleteOnDestruction is set. MakeInterbootContext
 * wires that read-back to the settings, so each stored value that parses as a number becomes a
 * prerequisite result.
 */
#include "interboot_context.h"

#include "log.h"
#include "prerequisite_model.h"

#include <setup_registry.h>

#include <cerrno>
#include <cstdlib>

namespace krv::setup {
namespace {

using platform::RegistryHive;

std::optional<platform::RegistryKey> OpenStoreKey(const std::string &path) {
    return platform::RegistryOpenKey(RegistryHive::CurrentUser, path);
}

} // namespace

RegistryValue::RegistryValue(std::string keyPath, ReadBack readBack, SetupSettings *userData)
    : m_keyPath(std::move(keyPath)), m_readBack(std::move(readBack)), m_userData(userData) {}

RegistryValue::~RegistryValue() {
    // The read-back runs before any deletion, so it still sees every value stored in the key.
    if (m_readBack)
        m_readBack(*this, m_userData);
    // Exit codes stored before a restart must survive this run's end: the
    // key goes only when the owner has not asked to keep it.
    if (m_deleteOnDestruction)
        platform::RegistryDeleteKey(RegistryHive::CurrentUser, m_keyPath);
}

int RegistryValue::SetInt(const std::string &name, int32_t value) {
    return AddString(name, std::to_string(value));
}

int RegistryValue::AddString(const std::string &name, const std::string &text) {
    std::string existing;
    // An existing value is never overwritten; the first write of a name wins. For example,
    // SetInt("x", 1) then SetInt("x", 2) leaves "1" and returns kPresent.
    if (GetString(name, existing) == store_result::kOk)
        return store_result::kPresent;
    auto key = platform::RegistryCreateKey(RegistryHive::CurrentUser, m_keyPath);
    if (!key || !platform::RegistrySetValue(*key, name, platform::RegistryValue::MakeText(text))) {
        // A folder of the store that was refused names itself and the fix.
        std::string line = "Cannot store " + name + " in the registry";
        if (!platform::RegistryLastError().empty())
            line += ": " + platform::RegistryLastError();
        LogLine(line);
        return store_result::kWriteFailed;
    }
    return store_result::kOk;
}

int RegistryValue::GetInt(const std::string &name, int32_t &value) const {
    std::string text;
    // A missing value and one that is not a number both report kNotNumber.
    if (GetString(name, text) != store_result::kOk || !ParseStoredInt(text, value))
        return store_result::kNotNumber;
    return store_result::kOk;
}

int RegistryValue::GetString(const std::string &name, std::string &text) const {
    auto key = OpenStoreKey(m_keyPath);
    if (!key)
        return store_result::kNotFound;
    auto value = platform::RegistryGetValue(*key, name);
    if (!value)
        return store_result::kNotFound;
    // Numbers come back as decimal text and binary data byte for byte, so callers only ever deal
    // with strings.
    switch (value->type) {
    case platform::RegistryValueType::Text:
        text = value->text;
        break;
    case platform::RegistryValueType::Number:
        text = std::to_string(value->number);
        break;
    case platform::RegistryValueType::Binary:
        text.assign(value->data.begin(), value->data.end());
        break;
    }
    return store_result::kOk;
}

int RegistryValue::DeleteValue(const std::string &name) {
    auto key = OpenStoreKey(m_keyPath);
    if (!key || !platform::RegistryDeleteValue(*key, name))
        return store_result::kNotFound;
    return store_result::kOk;
}

std::vector<std::pair<std::string, std::string>> RegistryValue::Values() const {
    std::vector<std::pair<std::string, std::string>> values;
    auto key = OpenStoreKey(m_keyPath);
    if (!key)
        return values;
    for (const std::string &name : platform::RegistryListValues(*key)) {
        std::string text;
        // A listed value that GetString cannot read is left out of the result.
        if (GetString(name, text) == store_result::kOk)
            values.emplace_back(name, std::move(text));
    }
    return values;
}

bool ParseStoredInt(const std::string &text, int32_t &value) {
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // Empty text, trailing characters or text outside INT32_MIN..UINT32_MAX is refused, so
    // unsigned exit codes above INT32_MAX still pass.
    if (errno != 0 || end != text.c_str() + text.size() || number < INT32_MIN ||
        number > static_cast<long long>(UINT32_MAX))
        return false;
    // Values are kept as their 32-bit pattern: 3221225472 (kSignalExitBase) is stored as
    // -1073741824.
    value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

void ReadBackPrerequisiteResults(const RegistryValue &store, SetupSettings &settings) {
    for (const auto &[name, text] : store.Values()) {
        int32_t number = 0;
        // Values that do not parse are skipped silently.
        if (ParseStoredInt(text, number))
            SetPrerequisiteResult(settings, name, number);
    }
}

std::unique_ptr<RegistryValue> MakeInterbootContext(SetupSettings &settings) {
    return std::make_unique<RegistryValue>(
        kInterbootContextKey,
        [](RegistryValue &store, SetupSettings *userData) {
            // With a null settings pointer, nothing is read back.
            if (userData)
                ReadBackPrerequisiteResults(store, *userData);
        },
        &settings);
}

} // namespace krv::setup
