// The release side of self-update: update-keygen writes a signing key pair (the secret key
// in our own form, the public key as a minisign public-key file and as the base64 text the
// updater settings hold); update-sign prints the base64 signature a feed's `signature` takes.

#include "cli/cliargs.h"
#include "cli/clicommand.h"
#include "cli/clidocument.h"

#include "host/update/minisign.h"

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
    if (args.size() != 2)
        return usage("update-sign KEYFILE ARCHIVE");
    std::ifstream keyFile(args[0]);
    std::string key;
    std::getline(keyFile, key);
    std::ifstream archive(args[1], std::ios::binary);
    if (!archive)
        return fail("cannot read " + args[1]);
    std::stringstream data;
    data << archive.rdbuf();
    const std::string name = args[1].substr(args[1].find_last_of('/') + 1);
    const auto signature = voxtrel::host::signMinisign(
        data.str(), key, "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + name);
    if (!signature)
        return fail("not a signing key: " + args[0]);
    std::fprintf(stdout, "%s\n", signature->c_str());
    exitNow(0);
}

CliRegistration keygenReg("update-keygen", "update-keygen PREFIX", &runKeygen);
CliRegistration signReg("update-sign", "update-sign KEYFILE ARCHIVE", &runSign);

} // namespace
