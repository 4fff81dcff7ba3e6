// libcups, loaded the first time a CUPS printer is asked for: a process that
// prints to the built-in PDF printer never maps it (nor the TLS, Kerberos and
// Avahi libraries it brings). The table holds exactly the functions the CUPS
// backend calls, typed by the CUPS headers.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/pwg.h>

#include <memory>
#include <string>

namespace qrp::device {

// The functions of libcups the backend uses, one line each.
#define QRP_CUPS_FUNCTIONS(X)  \
    X(cupsAddOption)           \
    X(cupsCheckDestSupported)  \
    X(cupsCancelDestJob)       \
    X(cupsCopyDestInfo)        \
    X(cupsCreateDestJob)       \
    X(cupsDoRequest)           \
    X(cupsEncryption)          \
    X(cupsFindDestDefault)     \
    X(cupsFindDestSupported)   \
    X(cupsFinishDestDocument)  \
    X(cupsFreeDestInfo)        \
    X(cupsFreeDests)           \
    X(cupsFreeOptions)         \
    X(cupsGetDestMediaByIndex) \
    X(cupsGetDestMediaCount)   \
    X(cupsGetDests2)           \
    X(cupsGetNamedDest)        \
    X(cupsGetOption)           \
    X(cupsLastError)           \
    X(cupsLastErrorString)     \
    X(cupsLocalizeDestMedia)   \
    X(cupsLocalizeDestValue)   \
    X(cupsServer)              \
    X(cupsUser)                \
    X(cupsStartDestDocument)   \
    X(cupsWriteRequestData)    \
    X(httpAssembleURI)         \
    X(httpClose)               \
    X(httpConnect2)            \
    X(httpOptions)             \
    X(httpSeparateURI)         \
    X(httpSetTimeout)          \
    X(httpUpdate)              \
    X(ippAddInteger)           \
    X(ippAddString)            \
    X(ippAddStrings)           \
    X(ippDelete)               \
    X(ippFindAttribute)        \
    X(ippFirstAttribute)       \
    X(ippGetBoolean)           \
    X(ippGetCount)             \
    X(ippGetInteger)           \
    X(ippGetName)              \
    X(ippGetRange)             \
    X(ippGetResolution)        \
    X(ippGetString)            \
    X(ippNewRequest)           \
    X(ippNextAttribute)        \
    X(ippPort)                 \
    X(pwgMediaForPWG)          \
    X(cupsGetPPD3)             \
    X(ppdOpenFile)             \
    X(ppdLocalize)             \
    X(ppdFindOption)           \
    X(ppdClose)

class CupsLibrary {
  public:
    // The soname the backend loads by default.
    static constexpr const char *kSoname = "libcups.so.2";

    // Loads the library and every function of the table; none, with the
    // reason in error, when the library or one of its functions is missing.
    static std::unique_ptr<CupsLibrary> Load(const char *soname, std::string *error);

    ~CupsLibrary();
    CupsLibrary(const CupsLibrary &) = delete;
    CupsLibrary &operator=(const CupsLibrary &) = delete;

// The PPD functions are deprecated: the backend reads a PPD only for the
// localized names of its papers and slots, which the destination API lacks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define QRP_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    QRP_CUPS_FUNCTIONS(QRP_CUPS_POINTER)
#undef QRP_CUPS_POINTER
#pragma GCC diagnostic pop

  private:
    CupsLibrary() = default;
    void *handle_ = nullptr;
};

}  // namespace qrp::device
