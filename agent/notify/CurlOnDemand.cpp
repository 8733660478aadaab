// The agent's libcurl entry points, resolved the first time a notification is sent. libcurl brings
// some thirty libraries with it (TLS, Kerberos, LDAP, SSH, …); mapped at start-up they would more
// than double the resident memory of every agent, most of which never send a message. So the agent
// is not linked against libcurl: these definitions open it with dlopen on first use and forward to
// it. Without libcurl on the machine a send fails like any other, with the reason below.
#define CURL_DISABLE_TYPECHECK // the checking macros would rename the definitions below
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct CurlApi {
    bool loaded = false;
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_mime_init) mimeInit = nullptr;
    decltype(&curl_mime_free) mimeFree = nullptr;
    decltype(&curl_mime_addpart) mimeAddpart = nullptr;
    decltype(&curl_mime_name) mimeName = nullptr;
    decltype(&curl_mime_data) mimeData = nullptr;
    decltype(&curl_mime_type) mimeType = nullptr;
    decltype(&curl_mime_encoder) mimeEncoder = nullptr;
};

template <typename F>
bool Resolve(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

const CurlApi& Api() {
    static CurlApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        api.loaded =
            Resolve(library, "curl_global_init", api.globalInit) && Resolve(library, "curl_easy_init", api.easyInit) &&
            Resolve(library, "curl_easy_setopt", api.easySetopt) &&
            Resolve(library, "curl_easy_perform", api.easyPerform) &&
            Resolve(library, "curl_easy_cleanup", api.easyCleanup) &&
            Resolve(library, "curl_easy_strerror", api.easyStrerror) &&
            Resolve(library, "curl_slist_append", api.slistAppend) &&
            Resolve(library, "curl_slist_free_all", api.slistFreeAll) &&
            Resolve(library, "curl_mime_init", api.mimeInit) && Resolve(library, "curl_mime_free", api.mimeFree) &&
            Resolve(library, "curl_mime_addpart", api.mimeAddpart) &&
            Resolve(library, "curl_mime_name", api.mimeName) && Resolve(library, "curl_mime_data", api.mimeData) &&
            Resolve(library, "curl_mime_type", api.mimeType) && Resolve(library, "curl_mime_encoder", api.mimeEncoder);
    });
    return api;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return Api().loaded ? Api().globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    return Api().loaded ? Api().easyInit() : nullptr;
}

// Every option takes one argument whose type its number's range gives (libcurl reads it the same
// way): a long, an object or function pointer, or a curl_off_t.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    if (!Api().loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = Api().easySetopt(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = Api().easySetopt(curl, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = Api().easySetopt(curl, option, va_arg(args, void (*)()));
    else
        result = Api().easySetopt(curl, option, va_arg(args, curl_off_t));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    return Api().loaded ? Api().easyPerform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    if (Api().loaded)
        Api().easyCleanup(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    return Api().loaded ? Api().easyStrerror(code) : "libcurl.so.4 could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return Api().loaded ? Api().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (Api().loaded)
        Api().slistFreeAll(list);
}

curl_mime* curl_mime_init(CURL* curl) {
    return Api().loaded ? Api().mimeInit(curl) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
    if (Api().loaded)
        Api().mimeFree(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    return Api().loaded ? Api().mimeAddpart(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
    return Api().loaded ? Api().mimeName(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
    return Api().loaded ? Api().mimeData(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
    return Api().loaded ? Api().mimeType(part, type) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
    return Api().loaded ? Api().mimeEncoder(part, encoding) : CURLE_FAILED_INIT;
}

} // extern "C"
