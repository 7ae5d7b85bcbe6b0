#include "server/Config.h"

#include "server/Db.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace zel::server {
namespace {

const std::set<QString> kKeys = {
    QStringLiteral("database"), QStringLiteral("database-password-file"),
    QStringLiteral("listen"),   QStringLiteral("tls-cert"),
    QStringLiteral("tls-key"),  QStringLiteral("db-connections"),
    QStringLiteral("cpus"),     QStringLiteral("session-idle-minutes"),
};

// The file's lines, for messages: QSettings reads the file but does not tell
// where a key was.
class Lines {
public:
    explicit Lines(const QString& path)
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            lines_ = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    }

    // The 1-based line that sets `key` (its last one: the one that counts), 0
    // when none is found.
    int of(const QString& key) const
    {
        const QRegularExpression re(QStringLiteral("^\\s*%1\\s*=").arg(QRegularExpression::escape(key)));
        for (int i = int(lines_.size()) - 1; i >= 0; --i)
            if (re.match(lines_[i]).hasMatch()) return i + 1;
        return 0;
    }

    // The first line that is none of blank, comment, [section] or KEY = VALUE.
    int firstMalformed() const
    {
        static const QRegularExpression ok(QStringLiteral("^\\s*($|;|\\[[^\\]]*\\]\\s*$|[^=\\s#][^=]*=)"));
        // A quote left open would swallow the lines after it into one value.
        static const QRegularExpression escapedQuote(QStringLiteral("\\\\[\\\\\"]"));
        for (int i = 0; i < int(lines_.size()); ++i) {
            if (!ok.match(lines_[i]).hasMatch()) return i + 1;
            const QString plain = QString(lines_[i]).remove(escapedQuote);
            if (!plain.trimmed().startsWith(QLatin1Char(';')) && plain.count(QLatin1Char('"')) % 2 != 0) return i + 1;
        }
        return 0;
    }

    bool startsWith(int line, QChar c) const
    {
        return line > 0 && line <= int(lines_.size()) && lines_[line - 1].trimmed().startsWith(c);
    }

    // The 1-based line of the first [section] header, 0 when none.
    int firstSection() const
    {
        static const QRegularExpression re(QStringLiteral("^\\s*\\["));
        for (int i = 0; i < int(lines_.size()); ++i)
            if (re.match(lines_[i]).hasMatch()) return i + 1;
        return 0;
    }

private:
    QStringList lines_;
};

std::string where(const std::string& file, int line)
{
    return line > 0 ? file + ":" + std::to_string(line) : file;
}

} // namespace

void CheckListenAddress(const std::string& address)
{
    static const QRegularExpression re(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^\\s:\\[\\]]+):([0-9]{1,5})$"));
    const auto m = re.match(QString::fromStdString(address));
    if (!m.hasMatch() || m.captured(2).toInt() > 65535)
        throw std::invalid_argument("\"" + address +
                                    "\" is not HOST:PORT (e.g. 0.0.0.0:7100, [::]:7100; port 0 picks a free one)");
}

void CheckCpuListForm(const std::string& list)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,5}(-[0-9]{1,5})?(,[0-9]{1,5}(-[0-9]{1,5})?)*$"));
    if (!re.match(QString::fromStdString(list)).hasMatch())
        throw std::invalid_argument("\"" + list + "\" is not a list of CPUs such as 0, 0,2 or 1-3");
}

std::string WithPasswordFromFile(const std::string& url, const std::string& file)
{
    if (DialectOf(url) != Dialect::Postgres)
        throw std::invalid_argument("a database password file applies to postgresql:// URLs only");
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw std::invalid_argument("cannot read the password file " + file + ": " + std::strerror(errno));
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        throw std::invalid_argument("the password file " + file + " may be read by other users (mode " + mode +
                                    "): make it readable by the server's user only (chmod 600)");
    }
    std::ifstream in(file);
    std::string password;
    if (!in || !std::getline(in, password))
        throw std::invalid_argument("cannot read the password file " + file + ": " +
                                    (in ? "it is empty" : std::strerror(errno)));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw std::invalid_argument("the password file " + file + " has an empty first line");

    // postgresql://USER[:PASSWORD]@HOST...: the password goes after the user.
    const std::size_t start = url.find("://") + 3;
    const std::size_t end = std::min(url.find_first_of("/?", start), url.size());
    const std::size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < start || at == start)
        throw std::invalid_argument("the database URL names no user for the password of " + file +
                                    " (postgresql://USER@HOST:PORT/DB)");
    if (url.substr(start, at - start).find(':') != std::string::npos)
        throw std::invalid_argument("the database URL has a password of its own and a password file is given too");
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(password));
    return url.substr(0, at) + ":" + encoded.toStdString() + url.substr(at);
}

ServerConfig LoadServerConfig(const std::string& path, bool required)
{
    ServerConfig cfg;
    const QString qpath = QString::fromStdString(path);
    const QFileInfo info(qpath);
    if (!info.exists()) {
        if (!required) return cfg;
        throw ConfigError(path + ": the configuration file does not exist");
    }
    {
        QFile f(qpath);
        if (info.isDir() || !f.open(QIODevice::ReadOnly))
            throw ConfigError(path + ": cannot read the configuration file: " +
                              (info.isDir() ? std::string("it is a folder") : f.errorString().toStdString()));
    }
    cfg.file = path;
    const Lines lines(qpath);
    QSettings s(qpath, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        throw ConfigError(where(path, lines.firstMalformed()) + ": the configuration file is not valid INI");
    }
    if (const int line = lines.firstMalformed())
        throw ConfigError(where(path, line) + (lines.startsWith(line, QLatin1Char('#'))
                                                   ? ": comments start with ';' in this file, not '#'"
                                                   : ": not KEY = VALUE (quotes closed), a comment or a blank line"));

    // Keys without a section are QSettings' "General" group.
    const auto keyLine = [&](const QString& key) { return lines.of(key); };
    const auto fail = [&](const QString& key, const std::string& what) -> ConfigError {
        return ConfigError(where(path, keyLine(key)) + ": " + key.toStdString() + ": " + what);
    };
    for (const QString& k : s.allKeys()) {
        if (k.contains(QLatin1Char('/'))) {
            const QString name = k.section(QLatin1Char('/'), 1);
            const int line = lines.of(name) ? lines.of(name) : lines.firstSection();
            throw ConfigError(where(path, line) + ": " + name.toStdString() + ": keys belong at the top, in no [" +
                              k.section(QLatin1Char('/'), 0, 0).toStdString() + "] section");
        }
        if (!kKeys.count(k)) {
            std::string known;
            for (const QString& n : kKeys)
                known += (known.empty() ? "" : ", ") + n.toStdString();
            throw fail(k, "unknown key (the keys are " + known + ")");
        }
    }

    // A value with commas comes back as a list; every key but listen takes
    // one text.
    const auto text = [&](const char* key) {
        const QVariant v = s.value(QString::fromLatin1(key));
        return (v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString())
            .trimmed()
            .toStdString();
    };

    if (s.contains(QStringLiteral("database"))) {
        cfg.database = text("database");
        try {
            DialectOf(cfg.database);
        } catch (const std::invalid_argument&) {
            throw fail(QStringLiteral("database"), "\"" + cfg.database +
                                                       "\" is not a database URL (sqlite:PATH or "
                                                       "postgresql://USER@HOST:PORT/DB)");
        }
    }
    if (s.contains(QStringLiteral("database-password-file"))) {
        if (cfg.database.empty())
            throw fail(QStringLiteral("database-password-file"), "given without a database URL in the same file");
        try {
            cfg.database = WithPasswordFromFile(cfg.database, text("database-password-file"));
        } catch (const std::invalid_argument& e) {
            throw fail(QStringLiteral("database-password-file"), e.what());
        }
    }
    if (s.contains(QStringLiteral("listen"))) {
        const QVariant v = s.value(QStringLiteral("listen"));
        const QStringList items = v.typeId() == QMetaType::QStringList ? v.toStringList() : QStringList{v.toString()};
        for (const QString& item : items) {
            for (const QString& a : item.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                try {
                    CheckListenAddress(a.toStdString());
                } catch (const std::invalid_argument& e) {
                    throw fail(QStringLiteral("listen"), e.what());
                }
                cfg.listen.push_back(a.toStdString());
            }
        }
        if (cfg.listen.empty()) throw fail(QStringLiteral("listen"), "no address given");
    }
    cfg.tlsCert = text("tls-cert");
    cfg.tlsKey = text("tls-key");
    for (const char* key : {"tls-cert", "tls-key"}) {
        const std::string file = key == std::string("tls-cert") ? cfg.tlsCert : cfg.tlsKey;
        if (!s.contains(QString::fromLatin1(key))) continue;
        if (file.empty()) throw fail(QString::fromLatin1(key), "no file given");
        if (!QFileInfo(QString::fromStdString(file)).isReadable())
            throw fail(QString::fromLatin1(key), "cannot read " + file);
    }
    if (cfg.tlsCert.empty() != cfg.tlsKey.empty())
        throw fail(QString::fromLatin1(cfg.tlsCert.empty() ? "tls-key" : "tls-cert"),
                   "tls-cert and tls-key go together: give both or neither");
    if (s.contains(QStringLiteral("db-connections"))) {
        const std::string v = text("db-connections");
        bool ok = false;
        const int n = QString::fromStdString(v).toInt(&ok);
        if (!ok || n < 1 || n > 10000)
            throw fail(QStringLiteral("db-connections"), "must be a whole number from 1 to 10000, not \"" + v + "\"");
        cfg.dbConnections = n;
    }
    if (s.contains(QStringLiteral("session-idle-minutes"))) {
        const std::string v = text("session-idle-minutes");
        bool ok = false;
        const int n = QString::fromStdString(v).toInt(&ok);
        if (!ok || n < 1 || n > kMaxSessionIdleMinutes)
            throw fail(QStringLiteral("session-idle-minutes"), "must be a whole number from 1 to " +
                                                                   std::to_string(kMaxSessionIdleMinutes) + ", not \"" +
                                                                   v + "\"");
        cfg.sessionIdleMinutes = n;
    }
    if (s.contains(QStringLiteral("cpus"))) {
        cfg.cpus = text("cpus");
        try {
            CheckCpuListForm(cfg.cpus);
        } catch (const std::invalid_argument& e) {
            throw fail(QStringLiteral("cpus"), e.what());
        }
    }
    return cfg;
}

} // namespace zel::server
