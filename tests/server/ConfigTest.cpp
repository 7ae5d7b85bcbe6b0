// zel-server's configuration file, read by the real executable: its keys
// serve, the command line overrides them, and every file the server cannot
// start with stops it with a message naming the file, the line and the key.
#include "server/Config.h"

#include "tests/server/TestSupport.h"
#include "tests/support/ChildProcess.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::server::test {
namespace {

struct Run {
    int code;
    std::string out; // standard output and error together
};

Run RunServer(std::vector<std::string> args, const std::string& input = {})
{
    args.insert(args.begin(), ZEL_SERVER_BIN);
    zel::test::ChildProcess c;
    c.mergeErrors();
    std::string error;
    if (!c.Start(args, error, input)) {
        ADD_FAILURE() << error;
        return {-1, {}};
    }
    std::string out = c.ReadAll();
    return {c.Wait(), out};
}

std::string Write(const QTemporaryDir& dir, const std::string& name, const std::string& text, mode_t mode = 0600)
{
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
}

bool LogsIn(const std::string& address)
{
    auto login = zel::login::Login::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()));
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    zel::login::LoginRequest rq;
    rq.set_operador("0001");
    rq.set_senha("demo");
    zel::login::LoginReply out;
    return login->Entrar(&ctx, rq, &out).ok() && out.has_session();
}

class ConfigTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        db_ = std::make_unique<TestDatabase>(GetParam());
        if (!db_->available()) GTEST_SKIP() << "ZEL_TEST_PG_URL is not set: no PostgreSQL to test on";
        ASSERT_TRUE(dir_.isValid());
    }
    std::unique_ptr<TestDatabase> db_;
    QTemporaryDir dir_;
};

TEST_P(ConfigTest, ServesWhatTheFileSaysAndTheCommandLineWins)
{
    const auto seeded = RunServer({"seed", "--db", db_->url(), "--orders", "40"});
    ASSERT_EQ(seeded.code, 0) << seeded.out;
    std::string text = "; the site's settings\n  ; database = sqlite:/elsewhere.db\n\ndatabase = " + db_->url() + "\n";
    // On PostgreSQL the user's password comes from a file of its own.
    if (GetParam() == Backend::Postgres)
        text += "database-password-file = " + Write(dir_, "db.password", "s3cr@t:/?\n") + "\n";
    text += "listen = 127.0.0.1:0, 127.0.0.1:0\ndb-connections = 3\n";
    const std::string conf = Write(dir_, "zel-server.conf", text, 0644);

    {
        zel::test::ChildProcess server; // its standard output only: the addresses
        std::string error;
        ASSERT_TRUE(server.Start({ZEL_SERVER_BIN, "serve", "--config", conf}, error)) << error;
        const std::string first = server.ReadLine(std::chrono::seconds(30));
        const std::string second = server.ReadLine(std::chrono::seconds(30));
        ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first << second;
        ASSERT_EQ(second.rfind("listening on 127.0.0.1:", 0), 0u) << first << second;
        EXPECT_NE(first, second);
        EXPECT_TRUE(LogsIn(first.substr(13, first.find_last_not_of("\r\n") - 12)));
        EXPECT_TRUE(LogsIn(second.substr(13, second.find_last_not_of("\r\n") - 12)));
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(), 0);
    }

    // An option given overrides the file's key: one address instead of two,
    // and a database without schema instead of the file's, which the server
    // refuses.
    {
        zel::test::ChildProcess server;
        std::string error;
        ASSERT_TRUE(server.Start({ZEL_SERVER_BIN, "serve", "--config", conf, "--listen", "127.0.0.1:0"}, error))
            << error;
        const std::string first = server.ReadLine(std::chrono::seconds(30));
        ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
        // Every address is printed at once, in one write.
        EXPECT_EQ(server.ReadLine(std::chrono::seconds(1)), "");
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(), 0);
    }
    const std::string empty = "sqlite:" + dir_.filePath(QStringLiteral("empty.db")).toStdString();
    const auto other = RunServer({"serve", "--config", conf, "--db", empty});
    EXPECT_EQ(other.code, 1);
    EXPECT_NE(other.out.find("schema is at version 0"), std::string::npos) << other.out;

    // The other commands take the database from the file too.
    const auto init = RunServer({"init", "--config", conf});
    EXPECT_EQ(init.code, 0) << init.out;
    EXPECT_NE(init.out.find("(0 step(s) applied)"), std::string::npos) << init.out;
}

ZEL_INSTANTIATE(ConfigTest);

// Each file the server cannot start with, and the message that says why. No
// server starts for any of them.
TEST(ConfigErrors, EachStopsTheStartNamingFileLineAndKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string db = "sqlite:" + dir.filePath(QStringLiteral("zel.db")).toStdString();
    ASSERT_EQ(RunServer({"init", "--db", db}).code, 0);
    const std::string head = "database = " + db + "\nlisten = 127.0.0.1:0\n";
    const std::string openPassword = Write(dir, "open.password", "x\n", 0644);
    const std::string cert = std::string(ZEL_TLS_DIR) + "/cert.pem";

    struct Case {
        std::string text;
        std::string message; // after "zel-server serve: FILE"
    };
    const std::vector<Case> cases = {
        {head + "db-conections = 4\n", ":3: db-conections: unknown key"},
        {head + "\ndb-connections = four\n",
         ":4: db-connections: must be a whole number from 1 to 10000, not \"four\""},
        {head + "db-connections = 0\n", ":3: db-connections: must be a whole number from 1 to 10000, not \"0\""},
        {"listen = 127.0.0.1\ndatabase = " + db + "\n", ":1: listen: \"127.0.0.1\" is not HOST:PORT"},
        {head + "cpus = first\n", ":3: cpus: \"first\" is not a list of CPUs"},
        {head + "session-idle-minutes = 0\n",
         ":3: session-idle-minutes: must be a whole number from 1 to 525600, not \"0\""},
        {"database = mysql://x\nlisten = 127.0.0.1:0\n", ":1: database: \"mysql://x\" is not a database URL"},
        {head + "tls-cert = " + cert + "\n", ":3: tls-cert: tls-cert and tls-key go together"},
        {head + "tls-key = /nonexistent/server.key\n", ":3: tls-key: cannot read /nonexistent/server.key"},
        {head + "this is no setting\n", ":3: not KEY = VALUE"},
        {head + "# listen = 0.0.0.0:7100\n", ":3: comments start with ';' in this file, not '#'"},
        {"database = \"" + db + "\nlisten = 127.0.0.1:0\n", ":1: not KEY = VALUE (quotes closed)"},
        {head + "[server]\ncpus = 0\n", ":4: cpus: keys belong at the top, in no [server] section"},
        {head + "database-password-file = " + openPassword + "\n",
         ":3: database-password-file: a database password file applies to postgresql:// URLs only"},
        {"database = postgresql://zel@127.0.0.1:1/zel\ndatabase-password-file = " + openPassword + "\n",
         ":2: database-password-file: the password file " + openPassword + " may be read by other users (mode 0644)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string conf = Write(dir, "case" + std::to_string(i) + ".conf", cases[i].text);
        const auto r = RunServer({"serve", "--config", conf});
        EXPECT_EQ(r.code, 78) << cases[i].text << r.out;
        EXPECT_EQ(r.out.rfind("zel-server serve: " + conf + cases[i].message, 0), 0u)
            << "case " << i << ":\n"
            << cases[i].text << "gave: " << r.out;
        EXPECT_EQ(r.out.find("listening on"), std::string::npos) << r.out;
    }

    // A file that is not there, or cannot be read: no line to name.
    const std::string missing = dir.filePath(QStringLiteral("missing.conf")).toStdString();
    const auto gone = RunServer({"serve", "--config", missing});
    EXPECT_EQ(gone.code, 78);
    EXPECT_EQ(gone.out, "zel-server serve: " + missing + ": the configuration file does not exist\n");
    const std::string folder = dir.path().toStdString();
    const auto unreadable = RunServer({"serve", "--config", folder});
    EXPECT_EQ(unreadable.code, 78);
    EXPECT_EQ(unreadable.out, "zel-server serve: " + folder + ": cannot read the configuration file: it is a folder\n");
    if (::geteuid() != 0) { // root reads any file
        const std::string locked = Write(dir, "locked.conf", head, 0);
        const auto denied = RunServer({"serve", "--config", locked});
        EXPECT_EQ(denied.code, 78);
        EXPECT_NE(denied.out.find(locked + ": cannot read the configuration file"), std::string::npos) << denied.out;
    }
}

// The password of a database URL from a file: put in percent-encoded after
// the user, and refused when the file may be read by others, when the URL
// names no user or has a password already.
TEST(ConfigPasswordFile, PutsThePasswordIntoTheUrl)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = Write(dir, "pw", "p@ss:w/rd é\n");
    EXPECT_EQ(WithPasswordFromFile("postgresql://zel@db.example:5432/zel?sslmode=require", file),
              "postgresql://zel:p%40ss%3Aw%2Frd%20%C3%A9@db.example:5432/zel?sslmode=require");
    EXPECT_THROW(WithPasswordFromFile("postgresql://db.example/zel", file), std::invalid_argument);
    EXPECT_THROW(WithPasswordFromFile("postgresql://zel:old@db.example/zel", file), std::invalid_argument);
    EXPECT_THROW(WithPasswordFromFile("postgresql://zel@db.example/zel", Write(dir, "open", "x\n", 0640)),
                 std::invalid_argument);
    EXPECT_THROW(WithPasswordFromFile("postgresql://zel@db.example/zel", Write(dir, "blank", "\n")),
                 std::invalid_argument);
}

} // namespace
} // namespace zel::server::test
