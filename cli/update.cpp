// The release side of self-update: update-keygen writes a signing key pair (the secret key
// in our own form, the public key as a minisign public-key file and as the base64 text the
// updater settings hold); update-sign prints the base64 signature a feed's `signature` takes,
// its trusted comment naming the archive's file and the release's version (signedrelease.h).

#include "cli/cliargs.h"
#include "cli/clicommand.h"
#include "cli/clidocument.h"

#include "host/update/minisign.h"
#include "host/update/signedrelease.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace voxtrel::cli;

int runKeygen(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usage("update-keygen PREFIX   (writes PREFIX.key, PREFIX.pub, PREFIX.pub.base64)");
    const auto keys = voxtrel::host::generateMinisignKeys();
    if (keys.secretKey.empty())
        return fail("libsodium could not be initialised");
    const std::string secret = args[0] + ".key";
    {
        // The secret key is private to its owner from the start.
        const mode_t old = ::umask(077);
        std::ofstream out(secret, std::ios::trunc);
        out << keys.secretKey << "\n";
        ::umask(old);
        if (!out)
            return fail("cannot write " + secret);
    }
    std::ofstream(args[0] + ".pub") << keys.publicKeyFile;
    std::ofstream(args[0] + ".pub.base64") << keys.publicKey << "\n";
    std::fprintf(stderr, "wrote %s (keep it secret), %s.pub and %s.pub.base64\n", secret.c_str(), args[0].c_str(),
        args[0].c_str());
    exitNow(0);
}

int runSign(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 3)
        return usage("update-sign KEYFILE ARCHIVE [VERSION]   (VERSION: from voxtrel-VERSION-linux-x86_64.tar.gz)");
    std::ifstream keyFile(args[0]);
    std::string key;
    std::getline(keyFile, key);
    std::ifstream archive(args[1], std::ios::binary);
    if (!archive)
        return fail("cannot read " + args[1]);
    std::stringstream data;
    data << archive.rdbuf();
    const std::string name = args[1].substr(args[1].find_last_of('/') + 1);
    std::string version;
    if (args.size() == 3) {
        version = args[2];
    } else {
        // The package's own name: voxtrel-VERSION-linux-x86_64.tar.gz.
        static constexpr std::string_view prefix = "voxtrel-", suffix = "-linux-x86_64.tar.gz";
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            version = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    }
    const auto comment = voxtrel::host::releaseComment(version, name, std::time(nullptr));
    if (!comment)
        return fail("no semantic version for " + name + ": give it as update-sign KEYFILE ARCHIVE VERSION");
    const auto signature = voxtrel::host::signMinisign(data.str(), key, *comment);
    if (!signature)
        return fail("not a signing key: " + args[0]);
    std::fprintf(stdout, "%s\n", signature->c_str());
    exitNow(0);
}

CliRegistration keygenReg("update-keygen", "update-keygen PREFIX", &runKeygen);
CliRegistration signReg("update-sign", "update-sign KEYFILE ARCHIVE [VERSION]", &runSign);

} // namespace
