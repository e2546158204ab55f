#include "host/update/install.h"

#include "common/fileplatform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace voxtrel::host {

namespace {

    namespace fs = std::filesystem;

    std::string refused(const std::string& german, const std::string& english)
    {
        return "Update abgelehnt: " + german + " / Update refused: " + english;
    }

    // A member of the archive as `tar -tv` shows it.
    struct Member {
        char
            type; // '-' file, 'd' folder, 'l' symbolic link, 'h' hard link; anything else is a device, pipe or the like
        std::string name;
        std::string link; // a link's target
    };

    // The C-quoted text ("a\tb") that starts at `pos`; `pos` is then after its closing quote.
    std::optional<std::string> unquote(std::string_view line, size_t& pos)
    {
        if (pos >= line.size() || line[pos] != '"')
            return std::nullopt;
        std::string out;
        for (++pos; pos < line.size(); ++pos) {
            char c = line[pos];
            if (c == '"') {
                ++pos;
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++pos == line.size())
                return std::nullopt;
            c = line[pos];
            if (c >= '0' && c <= '7') {
                int value = 0;
                for (int digits = 0; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits)
                    value = value * 8 + (line[pos++] - '0');
                --pos;
                out += char(value);
                continue;
            }
            static constexpr std::string_view from = "abfnrtv", to = "\a\b\f\n\r\t\v";
            const size_t known = from.find(c);
            out += known == std::string_view::npos ? c : to[known];
        }
        return std::nullopt;
    }

    // Every member with its name and link target exactly as stored: GNU tar lists them with
    // -P (a leading "/" kept), C quoting and the C locale, so that each line reads back.
    std::variant<std::vector<Member>, std::string> listMembers(const QString& file)
    {
        QProcess tar;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        tar.setProcessEnvironment(env);
        tar.start(QStringLiteral("tar"),
            { QStringLiteral("-tvzPf"), file, QStringLiteral("--quoting-style=c"), QStringLiteral("--numeric-owner") });
        if (!tar.waitForFinished(600000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
            return std::string("invalid updater binary format");
        const QByteArray text = tar.readAllStandardOutput();
        std::vector<Member> members;
        for (const QByteArray& lineBytes : text.split('\n')) {
            if (lineBytes.isEmpty())
                continue;
            const std::string_view line(lineBytes.constData(), size_t(lineBytes.size()));
            size_t pos = line.find('"');
            Member m { line[0], {}, {} };
            auto name = pos == std::string_view::npos ? std::nullopt : unquote(line, pos);
            if (!name)
                return std::string("invalid updater binary format");
            m.name = std::move(*name);
            const std::string_view rest = line.substr(pos);
            for (std::string_view arrow : { std::string_view(" -> "), std::string_view(" link to ") }) {
                if (rest.starts_with(arrow)) {
                    pos += arrow.size();
                    auto link = unquote(line, pos);
                    if (!link)
                        return std::string("invalid updater binary format");
                    m.link = std::move(*link);
                }
            }
            if (pos != line.size())
                return std::string("invalid updater binary format");
            members.push_back(std::move(m));
        }
        return members;
    }

    std::vector<std::string_view> components(std::string_view path)
    {
        std::vector<std::string_view> out;
        while (!path.empty()) {
            const size_t slash = path.find('/');
            out.push_back(path.substr(0, slash));
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        }
        return out;
    }

    // Whether a symbolic link at `name` (relative to the archive's root) to the relative
    // `target` stays below the root, resolved by the names alone.
    bool linkStaysInside(std::string_view name, std::string_view target)
    {
        std::vector<std::string_view> at = components(name);
        if (!at.empty())
            at.pop_back(); // the link's own name
        std::erase_if(at, [](std::string_view c) { return c.empty() || c == "."; });
        for (std::string_view c : components(target)) {
            if (c.empty() || c == ".")
                continue;
            if (c != "..")
                at.push_back(c);
            else if (at.empty())
                return false;
            else
                at.pop_back();
        }
        return true;
    }

    // Nothing lands outside the folder the archive is unpacked into: no absolute names, no
    // "..", no link that points out, nothing but files, folders and links; names are single
    // lines.
    std::optional<std::string> checkMembers(const std::vector<Member>& members)
    {
        auto hasDotDot = [](std::string_view path) {
            const auto parts = components(path);
            return std::find(parts.begin(), parts.end(), "..") != parts.end();
        };
        for (const Member& m : members) {
            if (m.name.find_first_of("\r\n") != std::string::npos || m.link.find_first_of("\r\n") != std::string::npos)
                return refused(
                    "Das Archiv enthält einen Namen mit Zeilenumbruch.", "the archive holds a name with a line break.");
            if (m.name.starts_with('/'))
                return refused("Das Archiv enthält einen absoluten Pfad: " + m.name,
                    "the archive holds an absolute path: " + m.name);
            if (hasDotDot(m.name))
                return refused("Das Archiv enthält einen Pfad mit \"..\": " + m.name,
                    "the archive holds a path with \"..\": " + m.name);
            const bool linkOut = (m.type == 'l' && (m.link.starts_with('/') || !linkStaysInside(m.name, m.link)))
                || (m.type == 'h' && (m.link.starts_with('/') || hasDotDot(m.link)));
            if (linkOut)
                return refused("Das Archiv enthält eine Verknüpfung aus dem Installationsordner hinaus: " + m.name
                        + " -> " + m.link,
                    "the archive holds a link that leaves the install folder: " + m.name + " -> " + m.link);
            if (m.type != '-' && m.type != 'd' && m.type != 'l' && m.type != 'h')
                return refused("Das Archiv enthält etwas anderes als Dateien, Ordner und Verknüpfungen: " + m.name,
                    "the archive holds something other than files, folders and links: " + m.name);
        }
        return std::nullopt;
    }

    // What the update installed at a path: a file with its content's hash, or a symbolic link
    // with its target's.
    struct Owned {
        char kind; // 'f' or 'l'
        std::string hash; // SHA-256, lower-case hex
        bool operator==(const Owned&) const = default;
    };
    // Path (relative to the prefix) -> what was installed there; two during an update.
    using Listing = std::map<std::string, std::vector<Owned>>;

    constexpr std::string_view kManifestHeader = "voxtrel-manifest 1";
    constexpr std::string_view kWorkPrefix = ".voxtrel-update-";

    fs::path pathOf(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

    std::string sha256(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    }

    // What is at `path` now, links not followed; nothing for a folder, a device, a pipe or
    // nothing at all. `sync` also flushes a file to storage.
    std::optional<Owned> describe(const fs::path& path, bool sync = false)
    {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec)
            return std::nullopt;
        if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(path, ec);
            if (ec)
                return std::nullopt;
            return Owned { 'l', sha256(QByteArray::fromStdString(target.string())) };
        }
        if (!fs::is_regular_file(status))
            return std::nullopt;
        QFile file(QFile::decodeName(QByteArray::fromStdString(path.string())));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file) || (sync && !files::syncToStorage(file.handle())))
            return std::nullopt;
        return Owned { 'f', hash.result().toHex().toStdString() };
    }

    // The unpacked archive: its files and links with what they hold, and every path in it,
    // folders included, for comparing with an install that has no list.
    struct Unpacked {
        Listing files;
        std::set<std::string> paths;
    };

    // The unpacked tree checked on the file system as well: every link resolves below its
    // root (a chain of links can leave where each name alone stays), and it holds nothing but
    // files, folders and links. Its files are flushed to storage, so that a crash after they
    // are moved into place cannot leave them empty.
    std::variant<Unpacked, std::string> readUnpacked(const fs::path& root)
    {
        std::error_code ec;
        const fs::path base = fs::canonical(root, ec);
        if (ec)
            return std::string("failed to create temporary directory");
        Unpacked out;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const fs::file_status status = it->symlink_status(ec);
            if (ec)
                break;
            const std::string name = it->path().lexically_relative(root).string();
            if (fs::is_symlink(status)) {
                const fs::path resolved = fs::canonical(it->path(), ec);
                const auto [end, _] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
                if (ec || end != base.end()) {
                    const std::string target = fs::read_symlink(it->path(), ec).string();
                    return refused("Das Archiv enthält eine Verknüpfung aus dem Installationsordner hinaus: " + name
                            + " -> " + target,
                        "the archive holds a link that leaves the install folder: " + name + " -> " + target);
                }
            } else if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
                return refused("Das Archiv enthält etwas anderes als Dateien, Ordner und Verknüpfungen: " + name,
                    "the archive holds something other than files, folders and links: " + name);
            }
            // A list the archive may bring is not installed (the update writes its own), nor
            // anything under the name of a working folder.
            if (name == kManifestName || (it.depth() == 0 && name.starts_with(kWorkPrefix))) {
                it.disable_recursion_pending();
                continue;
            }
            out.paths.insert(name);
            if (!fs::is_directory(status)) {
                const auto owned = describe(it->path(), true);
                if (!owned)
                    return std::string("invalid updater binary format");
                out.files[name] = { *owned };
            }
        }
        if (ec)
            return std::string("invalid updater binary format");
        return out;
    }

    // Whether the paths below the prefix, folders included, are exactly `expected`; the
    // update's own working folders left out. Stops at the first other path, so that a large
    // shared prefix is not walked through.
    bool holdsExactly(const fs::path& prefix, const std::set<std::string>& expected)
    {
        size_t seen = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(prefix, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().lexically_relative(prefix).string();
            if (it.depth() == 0 && name.starts_with(kWorkPrefix)) {
                it.disable_recursion_pending();
                continue;
            }
            if (!expected.count(name))
                return false;
            ++seen;
        }
        return !ec && seen == expected.size();
    }

    // A path the list may name: relative, no empty, "." or ".." component, one line, and
    // neither the list itself nor a working folder.
    bool listablePath(std::string_view path)
    {
        if (path.empty() || path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            return false;
        const auto parts = components(path);
        if (parts.front() == kManifestName || parts.front().starts_with(kWorkPrefix))
            return false;
        return std::none_of(
            parts.begin(), parts.end(), [](std::string_view c) { return c.empty() || c == "." || c == ".."; });
    }

    enum class ManifestState { Absent, Read, Unreadable };

    ManifestState readManifest(const QString& prefix, Listing& listing)
    {
        QFile file(QDir(prefix).filePath(QString::fromLatin1(kManifestName)));
        if (!file.exists())
            return ManifestState::Absent;
        if (!file.open(QIODevice::ReadOnly))
            return ManifestState::Unreadable;
        const QList<QByteArray> lines = file.readAll().split('\n');
        if (lines.isEmpty() || lines.front().toStdString() != kManifestHeader)
            return ManifestState::Unreadable;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const std::string line = lines[i].toStdString();
            if (line.empty())
                continue;
            // "f <64 hex digits> <path>"
            if (line.size() < 68 || (line[0] != 'f' && line[0] != 'l') || line[1] != ' ' || line[66] != ' ')
                return ManifestState::Unreadable;
            const std::string hash = line.substr(2, 64);
            const std::string path = line.substr(67);
            if (hash.find_first_not_of("0123456789abcdef") != std::string::npos || !listablePath(path))
                return ManifestState::Unreadable;
            auto& owned = listing[path];
            if (std::find(owned.begin(), owned.end(), Owned { line[0], hash }) == owned.end())
                owned.push_back({ line[0], hash });
        }
        return ManifestState::Read;
    }

    bool syncFolder(const fs::path& folder)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = files::syncToStorage(fd);
        ::close(fd);
        return synced;
    }

    // Replaces the list in one rename; the file is on storage before it takes the name.
    bool writeManifest(const QString& prefix, const Listing& listing)
    {
        QByteArray text = QByteArray(kManifestHeader.data(), qsizetype(kManifestHeader.size())) + '\n';
        for (const auto& [path, owned] : listing)
            for (const Owned& o : owned)
                text += QByteArray(1, o.kind) + ' ' + QByteArray::fromStdString(o.hash) + ' '
                    + QByteArray::fromStdString(path) + '\n';
        QSaveFile file(QDir(prefix).filePath(QString::fromLatin1(kManifestName)));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()
            && syncFolder(pathOf(prefix));
    }

    std::string byHand(const std::string& prefix)
    {
        return "Bitte von Hand aktualisieren: das Archiv der neuen Version laden und seine Dateien selbst nach "
            + prefix + " kopieren.";
    }
    std::string byHandEnglish(const std::string& prefix)
    {
        return "Please update by hand: download the new version's archive and copy its files into " + prefix
            + " yourself.";
    }

    // The first path the archive brings that the update may not write: something of another
    // program (or a folder) where a file goes, or a file where a folder goes.
    std::optional<std::string> findConflict(const fs::path& prefix, const Listing& incoming, const Listing& owned)
    {
        std::error_code ec;
        for (const auto& [path, _] : incoming) {
            const auto parts = components(path);
            std::string at;
            for (size_t i = 0; i + 1 < parts.size(); ++i) {
                at += (at.empty() ? "" : "/") + std::string(parts[i]);
                const fs::file_status status = fs::symlink_status(prefix / at, ec);
                const bool folder = fs::is_directory(status)
                    || (fs::is_symlink(status) && !owned.count(at) && fs::is_directory(prefix / at, ec));
                if (fs::exists(status) && !folder)
                    return at;
            }
            const fs::file_status status = fs::symlink_status(prefix / path, ec);
            if (fs::exists(status) && (!owned.count(path) || fs::is_directory(status)))
                return path;
        }
        return std::nullopt;
    }

    std::string systemError(int error) { return std::generic_category().message(error); }

    // The moves of one update, and how to take them back.
    class Placement {
    public:
        Placement(fs::path prefix, fs::path unpacked, fs::path previous)
            : m_prefix(std::move(prefix))
            , m_unpacked(std::move(unpacked))
            , m_previous(std::move(previous))
        {
        }

        // The archive's file at `path` takes its place; an old one stays reachable under the
        // previous folder.
        std::optional<std::string> place(const std::string& path)
        {
            Step step { path, false, true };
            const fs::path target = m_prefix / path;
            std::error_code ec;
            // The folders it needs, noted so that they go again if the update is taken back.
            const auto parts = components(path);
            fs::path folder = m_prefix;
            for (size_t i = 0; i + 1 < parts.size(); ++i) {
                folder /= std::string(parts[i]);
                if (fs::create_directory(folder, ec))
                    m_madeFolders.push_back(folder);
                else if (ec)
                    return "failed to create " + folder.string() + ": " + ec.message();
            }
            if (fs::exists(fs::symlink_status(target, ec))) {
                if (auto error = keep(path))
                    return error;
                step.kept = true;
            }
            m_steps.push_back(step);
            if (::rename((m_unpacked / path).c_str(), target.c_str()) != 0) {
                m_steps.back().placed = false;
                return "failed to move the update into place: " + target.string() + ": " + systemError(errno);
            }
            m_touched.insert(target.parent_path());
            return std::nullopt;
        }

        // An old file the new release no longer has goes to the previous folder.
        std::optional<std::string> remove(const std::string& path)
        {
            if (auto error = makeParents(m_previous / path))
                return error;
            if (::rename((m_prefix / path).c_str(), (m_previous / path).c_str()) != 0)
                return "failed to remove " + (m_prefix / path).string() + ": " + systemError(errno);
            m_steps.push_back({ path, true, false });
            m_touched.insert((m_prefix / path).parent_path());
            return std::nullopt;
        }

        // The renames made durable.
        void sync() const
        {
            for (const fs::path& folder : m_touched)
                syncFolder(folder);
        }

        // Every step taken back, the last first; false when one could not be.
        bool undo()
        {
            bool ok = true;
            for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
                const fs::path target = m_prefix / step->path;
                if (step->kept)
                    ok = ::rename((m_previous / step->path).c_str(), target.c_str()) == 0 && ok;
                else if (step->placed)
                    ok = ::unlink(target.c_str()) == 0 && ok;
            }
            std::error_code ec;
            for (auto folder = m_madeFolders.rbegin(); folder != m_madeFolders.rend(); ++folder)
                fs::remove(*folder, ec); // only when empty
            m_steps.clear();
            return ok;
        }

    private:
        struct Step {
            std::string path;
            bool kept; // the old file is under the previous folder
            bool placed; // the archive's file is in the prefix
        };

        std::optional<std::string> makeParents(const fs::path& path)
        {
            std::error_code ec;
            fs::create_directories(path.parent_path(), ec);
            if (ec)
                return "failed to create " + path.parent_path().string() + ": " + ec.message();
            return std::nullopt;
        }

        // A second name for the old file in the previous folder, so that the rename over it
        // never leaves the path empty; a copy where the file system has no hard links.
        std::optional<std::string> keep(const std::string& path)
        {
            const fs::path from = m_prefix / path, to = m_previous / path;
            if (auto error = makeParents(to))
                return error;
            if (::link(from.c_str(), to.c_str()) == 0)
                return std::nullopt;
            std::error_code ec;
            if (fs::is_symlink(fs::symlink_status(from, ec)))
                fs::copy_symlink(from, to, ec);
            else
                fs::copy_file(from, to, ec);
            if (ec)
                return "failed to keep " + from.string() + ": " + ec.message();
            return std::nullopt;
        }

        fs::path m_prefix, m_unpacked, m_previous;
        std::vector<Step> m_steps;
        std::vector<fs::path> m_madeFolders;
        std::set<fs::path> m_touched;
    };

} // namespace

std::optional<std::string> installArchive(
    const QByteArray& archive, const QString& installDir, const QString& binary, const InstallFault& fault)
{
    const QFileInfo installed(installDir);
    if (!installed.isDir())
        return std::string("Failed to determine updater package extract path.");
    const QString prefix = installed.absoluteFilePath();
    const fs::path prefixPath = pathOf(prefix);
    // Inside the prefix, so that each file moves in by a rename on one file system.
    QTemporaryDir work(QDir(prefix).filePath(QString::fromLatin1(kWorkPrefix.data()) + QStringLiteral("XXXXXX")));
    if (!work.isValid())
        return std::string("failed to create temporary directory");
    const QString file = work.filePath(QStringLiteral("update.tar.gz"));
    const QString tree = work.filePath(QStringLiteral("tree"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size() || !out.flush())
            return std::string("failed to create temporary directory");
    }
    if (!QDir().mkpath(tree))
        return std::string("failed to create temporary directory");
    auto members = listMembers(file);
    if (auto* error = std::get_if<std::string>(&members))
        return *error;
    if (auto bad = checkMembers(std::get<std::vector<Member>>(members)))
        return bad;
    QProcess tar;
    tar.start(QStringLiteral("tar"),
        { QStringLiteral("-xzf"), file, QStringLiteral("-C"), tree, QStringLiteral("--no-same-owner"),
            QStringLiteral("--no-same-permissions") });
    if (!tar.waitForFinished(600000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return std::string("invalid updater binary format");
    auto read = readUnpacked(pathOf(tree));
    if (auto* error = std::get_if<std::string>(&read))
        return *error;
    const Unpacked& unpacked = std::get<Unpacked>(read);
    const std::string program = QFile::encodeName(binary).toStdString();
    if (!unpacked.files.count(program) || unpacked.files.at(program).front().kind != 'f')
        return std::string("binary for the current target not found in the archive");

    // What the update owns in the prefix: the list, or for an install without one, the whole
    // folder when it holds exactly the archive's paths.
    const std::string where = prefix.toStdString();
    Listing owned;
    const ManifestState state = readManifest(prefix, owned);
    if (state == ManifestState::Unreadable)
        return refused("Die Liste der installierten Dateien " + where + "/" + kManifestName
                + " ist unlesbar; ersetzt wird nichts. " + byHand(where),
            "the list of installed files " + where + "/" + kManifestName + " cannot be read; nothing is replaced. "
                + byHandEnglish(where));
    if (state == ManifestState::Absent) {
        if (!holdsExactly(prefixPath, unpacked.paths))
            return refused(where
                    + " enthält nicht genau die Dateien des Updates und keine Liste der installierten Dateien ("
                    + kManifestName + "); ersetzt wird dort nichts. " + byHand(where),
                where + " does not hold exactly the update's files and has no list of installed files (" + kManifestName
                    + "); nothing there is replaced. " + byHandEnglish(where));
        for (const auto& [path, _] : unpacked.files)
            if (const auto now = describe(prefixPath / path))
                owned[path] = { *now };
    }
    if (const auto conflict = findConflict(prefixPath, unpacked.files, owned))
        return refused(where + "/" + *conflict + " gehört nicht zu Voxtrel; ersetzt wird nichts. " + byHand(where),
            where + "/" + *conflict + " does not belong to Voxtrel; nothing is replaced. " + byHandEnglish(where));

    // From here on the list names the old files and the new ones.
    Listing during = owned;
    for (const auto& [path, incoming] : unpacked.files) {
        auto& entry = during[path];
        if (std::find(entry.begin(), entry.end(), incoming.front()) == entry.end())
            entry.push_back(incoming.front());
    }
    if (!writeManifest(prefix, during))
        return "failed to write the list of installed files: " + where + "/" + kManifestName;

    Placement placement(prefixPath, pathOf(tree), pathOf(work.filePath(QStringLiteral("previous"))));
    std::vector<std::string> order;
    for (const auto& [path, _] : unpacked.files)
        if (path != program)
            order.push_back(path);
    order.push_back(program); // a restart finds the old program until everything else is new
    std::optional<std::string> failure;
    for (const std::string& path : order) {
        failure = fault ? fault(path) : std::nullopt;
        if (!failure)
            failure = placement.place(path);
        if (failure)
            break;
    }
    // Old files the new release does not have go, unless they changed since.
    for (auto it = owned.begin(); !failure && it != owned.end(); ++it) {
        if (unpacked.files.count(it->first))
            continue;
        const auto now = describe(prefixPath / it->first);
        if (now && std::find(it->second.begin(), it->second.end(), *now) != it->second.end())
            failure = placement.remove(it->first);
    }
    if (failure) {
        const bool restored = placement.undo();
        // The old list back (none for an install that had none); the longer one left in
        // place on failure still names only paths that are the update's.
        if (state == ManifestState::Absent)
            QFile::remove(QDir(prefix).filePath(QString::fromLatin1(kManifestName)));
        else
            writeManifest(prefix, owned);
        if (!restored) {
            work.setAutoRemove(false);
            return *failure
                + "; failed to install the update and to restore the previous app, whose files were left at "
                + work.filePath(QStringLiteral("previous")).toStdString();
        }
        return failure;
    }
    placement.sync();
    // Should this last write fail, the longer list stays: it names every installed file.
    writeManifest(prefix, unpacked.files);
    return std::nullopt; // the previous files go with the working folder
}

} // namespace voxtrel::host
