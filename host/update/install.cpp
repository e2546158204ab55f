#include "host/update/install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace voxtrel::host {

namespace {

    namespace fs = std::filesystem;

    std::string refused(const std::string& german, const std::string& english)
    {
        return "Update abgelehnt: " + german + " / Update refused: " + english;
    }

    // A member of the archive as `tar -tv` shows it.
    struct Member {
        char type; // '-' file, 'd' folder, 'l' symbolic link, 'h' hard link; others are special files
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
    // "..", no link that points out, no special files; names are single lines.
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
                return refused(
                    "Das Archiv enthält eine Spezialdatei: " + m.name, "the archive holds a special file: " + m.name);
        }
        return std::nullopt;
    }

    // The unpacked tree checked on the file system as well: every link resolves below its
    // root (a chain of links can leave where each name alone stays), nothing is special.
    std::optional<std::string> checkUnpacked(const fs::path& root)
    {
        std::error_code ec;
        const fs::path base = fs::canonical(root, ec);
        if (ec)
            return std::string("failed to create temporary directory");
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
                return refused(
                    "Das Archiv enthält eine Spezialdatei: " + name, "the archive holds a special file: " + name);
            }
        }
        if (ec)
            return std::string("invalid updater binary format");
        return std::nullopt;
    }

} // namespace

std::optional<std::string> installArchive(const QByteArray& archive, const QString& installDir, const QString& binary)
{
    const QFileInfo installed(installDir);
    if (!installed.isDir())
        return std::string("Failed to determine updater package extract path.");
    const QString target = installed.absoluteFilePath();
    // Beside the installed tree, so that the swap is a rename on one file system.
    QTemporaryDir work(installed.absoluteDir().filePath(QStringLiteral(".voxtrel-update-XXXXXX")));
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
    if (auto bad = checkUnpacked(fs::path(QFile::encodeName(tree).toStdString())))
        return bad;
    if (!QFileInfo(QDir(tree).filePath(binary)).isFile())
        return std::string("binary for the current target not found in the archive");

    const QString old = work.filePath(QStringLiteral("previous"));
    if (!QDir().rename(target, old))
        return std::string("failed to move the installed app aside: ") + target.toStdString();
    if (!QDir().rename(tree, target)) {
        if (!QDir().rename(old, target)) {
            work.setAutoRemove(false);
            return "failed to install the update and to restore the previous app, which was left at "
                + old.toStdString();
        }
        return std::string("failed to move the update into place: ") + target.toStdString();
    }
    return std::nullopt; // the previous tree goes with the temporary folder
}

} // namespace voxtrel::host
