#include "win32/registry/RegistrySettingsFormat.h"

#include <QFile>

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "win32/base/DamagedFile.h"
#include "win32/base/PosixFile.h"
#include "win32/base/WideText.h"
#include "win32/registry/HiveFile.h"
#include "win32/registry/Registry.h"
#include "win32/registry/RegistryFile.h"
#include "win32/registry/RegistryVariant.h"

namespace Win32 {

namespace {

// The default (unnamed) value of a key, which a settings key cannot name by an empty text.
const QString defaultValueName = QStringLiteral(".");

std::wstring toWide(const QString& text) { return text.toStdWString(); }

QString fromWide(std::wstring_view text) { return QString::fromWCharArray(text.data(), static_cast<int>(text.size())); }

bool representable(const RegistryKey& key, const RegistryValue& value) {
    return key.path.find(L'/') == std::wstring::npos && value.name.find(L'/') == std::wstring::npos &&
           value.name.find(L'\\') == std::wstring::npos && value.name != L".";
}

QString settingsKey(const RegistryKey& key, const RegistryValue& value) {
    QString name = value.name.empty() ? defaultValueName : fromWide(value.name);
    if (key.path.empty()) return name;
    return fromWide(key.path).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + name;
}

std::string fileOf(QIODevice& device) {
    const auto* file = qobject_cast<QFileDevice*>(&device);
    return file ? QFile::encodeName(file->fileName()).toStdString() : std::string();
}

// The store in `file`; nullopt when it cannot be read, or is damaged and `writersLockHeld` is
// false (only a writer may move it aside), or is damaged and could not be moved out of the way.
std::optional<RegistryTree> load(const std::string& file, bool writersLockHeld, bool* wasDamaged,
                                 bool* replacedMeanwhile = nullptr) {
    *wasDamaged = false;
    HiveFile::Contents contents;
    if (file.empty() || HiveFile::read(file, &contents) != ERROR_SUCCESS) return std::nullopt;
    if (replacedMeanwhile) {
        struct stat now {};
        const bool existsNow = ::stat(file.c_str(), &now) == 0;
        *replacedMeanwhile = existsNow != contents.exists ||
                             (existsNow && (now.st_ino != contents.identity.st_ino ||
                                            now.st_size != contents.identity.st_size ||
                                            now.st_mtim.tv_sec != contents.identity.st_mtim.tv_sec ||
                                            now.st_mtim.tv_nsec != contents.identity.st_mtim.tv_nsec));
    }
    if (!contents.exists) return RegistryTree();
    if (contents.tree) return std::move(contents.tree);
    *wasDamaged = true;
    std::string keptAs;
    if (!writersLockHeld || DamagedFile::setAside(file, contents.identity, &keptAs) != DamagedFile::SetAside::Moved)
        return std::nullopt;
    // Told at the next registry call: the toolkit holds its locks around this writer.
    DamagedFile::note({"registry", file, keptAs, "not a registry store"});
    return RegistryTree();
}

// What this process's settings last read from, or wrote to, each store file. The toolkit hands the
// writer every value it knows of, and it notices a changed file only by its size and millisecond:
// a value the registry functions wrote since may be missing from the map, or older in it. So a value
// is removed only when the settings knew it and dropped it, and a value the settings did not change
// keeps what the file holds now.
class KnownValues {
public:
    static KnownValues& instance() {
        static KnownValues known;
        return known;
    }
    QSettings::SettingsMap of(const std::string& file) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_byFile.find(file);
        return found == m_byFile.end() ? QSettings::SettingsMap() : found->second;
    }
    void remember(const std::string& file, const QSettings::SettingsMap& map) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_byFile[file] = map;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, QSettings::SettingsMap> m_byFile;
};

bool readSettings(QIODevice& device, QSettings::SettingsMap& map) {
    // The toolkit takes the file's size and time for this read after it returns; a file the
    // registry functions replaced while it was being read would leave the toolkit holding older
    // values under the newer file's stamp until the next change. Read again until the file stood
    // still (a few tries; writers are brief).
    bool damaged = false;
    bool replaced = false;
    std::optional<RegistryTree> tree;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A reader leaves a damaged file where it is; the next writer sets it aside.
        tree = load(fileOf(device), false, &damaged, &replaced);
        if (!tree || damaged || !replaced) break;
    }
    if (!tree || damaged) return false;
    for (const auto& [folded, key] : tree->keys()) {
        for (const auto& [foldedName, value] : key.values) {
            if (representable(key, value)) map.insert(settingsKey(key, value), settingsValueOf(value));
        }
    }
    KnownValues::instance().remember(fileOf(device), map);
    return true;
}

bool writeSettings(QIODevice& device, const QSettings::SettingsMap& map) {
    bool damaged = false;
    const std::string file = fileOf(device);
    // The toolkit calls the writer with the lock file held that every writer of the store holds.
    auto tree = load(file, true, &damaged);
    if (!tree) return false;
    const QSettings::SettingsMap known = KnownValues::instance().of(file);

    std::vector<std::pair<std::wstring, std::wstring>> removed;
    for (const auto& [folded, key] : tree->keys()) {
        for (const auto& [foldedName, value] : key.values) {
            const QString name = representable(key, value) ? settingsKey(key, value) : QString();
            if (!name.isEmpty() && !map.contains(name) && known.contains(name)) removed.emplace_back(key.path, foldedName);
        }
    }
    for (const auto& [path, foldedName] : removed) tree->find(path)->values.erase(foldedName);

    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const auto before = known.constFind(it.key());
        if (before != known.constEnd() && before.value() == it.value()) continue;
        const int slash = it.key().lastIndexOf(QLatin1Char('/'));
        QString keyPath = it.key().left(slash < 0 ? 0 : slash);
        const auto path = joinKeyPath(L"", toWide(keyPath.replace(QLatin1Char('/'), QLatin1Char('\\'))));
        const QString name = it.key().mid(slash + 1);
        if (!path) return false;
        RegistryValue value = registryValueOf(name == defaultValueName ? std::wstring() : toWide(name), it.value());
        const std::wstring foldedName = foldCase(value.name);
        RegistryKey& key = tree->create(*path);
        if (const auto stored = key.values.find(foldedName); stored != key.values.end()) value.name = stored->second.name;
        key.values[foldedName] = std::move(value);
    }

    const auto text = RegistryFile::serialise(*tree);
    if (!text) return false;
    auto* fileDevice = qobject_cast<QFileDevice*>(&device);
    if (fileDevice && !fileDevice->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
    if (device.write(text->data(), static_cast<qint64>(text->size())) != static_cast<qint64>(text->size())) return false;
    KnownValues::instance().remember(file, map);
    return true;
}

}  // namespace

QSettings::Format userRegistrySettingsFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("registry"), readSettings, writeSettings);
    return format;
}

QString userRegistrySettingsFile() {
    const std::string file = userRegistryFile();
    if (file.empty()) return QString();
    HiveFile::makeFolders(folderOf(file));
    return QFile::decodeName(QByteArray::fromStdString(file));
}

}  // namespace Win32
