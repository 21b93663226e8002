#pragma once
// Local servers for the update check and the error report: certificates made by openssl, and
// python servers (HTTPS, FTP over TLS) on 127.0.0.1 at free ports, started and ended by the test.
#include "support/RunCommand.h"
#include "support/test_paths.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace localservers {

struct Certificates
{
    std::string ca, cert, key;
    bool ok = false;
};

// A CA and a server certificate for 127.0.0.1 signed by it.
inline Certificates MakeCertificates(const std::filesystem::path& dir)
{
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    std::ofstream(dir / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands = "cd '" + d + "' && openssl req -x509" + ec +
                                 " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Corvalune test CA' && "
                                 "openssl req" +
                                 ec +
                                 " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
                                 "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                                 "-out server.pem -days 2 -extfile san.ext";
    int status = -1;
    testsupport::RunCommand("(" + commands + ") >/dev/null 2>&1", &status);
    Certificates c{d + "/ca.pem", d + "/server.pem", d + "/server.key", status == 0};
    return c;
}

// A server process that prints its port first, then one line per thing it saw.
class Server
{
  public:
    ~Server() { Stop(); }
    // Starts `python3 script args`; false when it did not print a port within 10 s.
    bool Start(const std::string& script, const QStringList& args)
    {
        QStringList all{QString::fromStdString(script)};
        all += args;
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        // The system's python, where Debian's python3-pyftpdlib lives.
        process_.start(std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", all);
        if (!process_.waitForStarted(5000)) return false;
        while (process_.bytesAvailable() == 0 || !process_.canReadLine())
            if (!process_.waitForReadyRead(10000)) return false;
        port_ = process_.readLine().trimmed().toInt();
        return port_ > 0;
    }
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(3000);
    }
    int Port() const { return port_; }
    // The lines printed since the start (the port excluded).
    QStringList Lines()
    {
        process_.waitForReadyRead(50);
        while (process_.canReadLine())
            lines_ << QString::fromUtf8(process_.readLine()).trimmed();
        return lines_;
    }
    QString Errors() { return QString::fromUtf8(process_.readAllStandardError()); }

  private:
    QProcess process_;
    int port_ = 0;
    QStringList lines_;
};

inline std::string ServerScript(const char* name)
{
    return (testsupport::SourceDir() / "tests/shell/ui/servers" / name).string();
}

} // namespace localservers
