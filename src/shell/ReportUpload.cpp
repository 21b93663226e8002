// The error report's archive (CAB through libgcab) and its upload (FTP through libcurl).
#include "shell/ErrorReport.h"

#include <curl/curl.h>
#include <libgcab.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace shell {

namespace {

// Takes over the error and frees it, so the caller must not use the pointer again. A null error or
// one without a message gives "unknown error".
std::string ErrorText(GError* error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

std::string BaseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

} // namespace

// Writes the archive beside the source file and returns its path, or an empty string on failure.
// Just the last extension is replaced: "/tmp/a.b.txt" becomes "/tmp/a.b.cab".
std::string PackCab(const std::string& file, std::string* error)
{
    const std::filesystem::path source(file);
    const std::string cab = (source.parent_path() / source.stem()).string() + ".cab";
    GError* err = nullptr;
    GFile* input = g_file_new_for_path(file.c_str());
    // The entry is named by the file name alone, so the user's folders do not end up in the
    // archive.
    GCabFile* entry = gcab_file_new_with_file(BaseName(file).c_str(), input);
    GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
    GCabCabinet* cabinet = gcab_cabinet_new();
    GFile* output = g_file_new_for_path(cab.c_str());
    GFileOutputStream* stream = nullptr;
    // GLib wants err to be null on entry to a call. The && chain and the ok checks below stop at
    // the first failure, so a set error is not passed on to a further call.
    bool ok = gcab_folder_add_file(folder, entry, FALSE, nullptr, &err) &&
              gcab_cabinet_add_folder(cabinet, folder, &err);
    if (ok) {
        // A new file only, readable by the user alone.
        stream = g_file_create(output, G_FILE_CREATE_PRIVATE, nullptr, &err);
        ok = stream != nullptr;
    }
    // Closing counts towards success, because buffered data may fail to reach the disk only then.
    if (ok)
        ok = gcab_cabinet_write_simple(cabinet, G_OUTPUT_STREAM(stream), nullptr, nullptr, nullptr, &err) &&
             g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, &err);
    if (!ok && error)
        *error = ErrorText(err);
    else if (err)
        g_error_free(err);
    if (stream) g_object_unref(stream);
    g_object_unref(output);
    g_object_unref(cabinet);
    g_object_unref(folder);
    g_object_unref(entry);
    g_object_unref(input);
    if (!ok) {
        // Without a stream the output was not created here. It may be an older file of the same
        // name that made g_file_create fail, so it must stay.
        if (stream) std::remove(cab.c_str());
        return {};
    }
    return cab;
}

bool UploadFile(const FtpTarget& target, const std::string& remoteFolder, const std::string& file,
                std::string* error)
{
    static std::once_flag once;
    // curl_global_init has to run before the first handle is made, and call_once keeps two threads
    // from running it together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    // A prefix test in lower case. It also guarantees that the address is not empty, which
    // url.back() below relies on.
    if (target.address.rfind("ftp://", 0) != 0 && target.address.rfind("ftps://", 0) != 0)
        return fail("The address of the report server is not an FTP address.");
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return fail("Cannot read " + file);
    std::string url = target.address;
    if (url.back() != '/') url += '/';
    std::string folder = remoteFolder;
    // With the slash already ending the URL, a leading one would make "//", which curl takes as
    // the server's root instead of the login folder.
    while (!folder.empty() && folder.front() == '/')
        folder.erase(folder.begin());
    // The loop below needs this final slash: without it find would return npos, start would wrap
    // to 0 and the loop would not end.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // Characters of the version and file name that a URL must carry escaped.
    CURL* curl = curl_easy_init();
    auto escape = [curl](const std::string& part) {
        char* e = curl_easy_escape(curl, part.c_str(), int(part.size()));
        std::string out = e ? e : "";
        curl_free(e);
        return out;
    };
    std::string path;
    size_t start = 0;
    // Escaped piece by piece, since curl_easy_escape would also turn the separators into %2F. "1.0
    // beta/x/" becomes "1.0%20beta/x/".
    while (start < folder.size()) {
        const size_t slash = folder.find('/', start);
        path += escape(folder.substr(start, slash - start)) + "/";
        start = slash + 1;
    }
    url += path + escape(BaseName(file));

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, in);
    curl_easy_setopt(curl, CURLOPT_USERNAME, target.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, target.password.c_str());
    curl_easy_setopt(curl, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    // "*" turns off proxies for all hosts, including one set in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // Limits the whole transfer, connecting included; the 10 seconds above limit the connection
    // phase.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, target.timeoutMs);
    if (target.useTls || target.address.rfind("ftps://", 0) == 0) {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!target.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, target.caFile.c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    // The handle still refers to the open file as its read data, so it is released before the file
    // is closed.
    curl_easy_cleanup(curl);
    std::fclose(in);
    if (result != CURLE_OK)
        return fail(std::string("Sending the report failed: ") + curl_easy_strerror(result));
    return true;
}

} // namespace shell
