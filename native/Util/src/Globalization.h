#pragma once
// The service's hosts and marketplaces by locale: the store host and pre-production host of each
// of the seven locales, the pre-production and lyrics (Vyst) hosts that belong to a store host,
// the marketplace identifier of each locale, the locale texts, the list of every service host
// that the browser engine trusts as a cross-origin source, the image host they may reach, and the
// maker's web domain.
//
// The hosts and identifiers are compiled in and may be replaced from the service configuration
// file, so that the demo and the tests can point the client at the stand-in service. The file is
// read once, at the first lookup of the process. It is an INI file, by default
// "$XDG_CONFIG_HOME/Tarsek/service.ini" (or "~/.config/Tarsek/service.ini"; the environment
// variable TARSEK_SERVICE_CONFIG names another file). Every key is optional; each replaces one
// built-in value:
//
//   [production]        store hosts             keys en_US en_GB fr_FR de_DE it_IT es_ES ja_JP
//   [preproduction]     pre-production hosts    the same keys
//   [gamma]             second pre-production   the same keys
//   [development]       development hosts       the same keys
//   [test]              test hosts              keys en_US en_GB ja_JP
//   [vyst]              lyrics service hosts    keys en_US (the US store), en_GB (the European
//                                               stores: en_GB fr_FR de_DE it_IT es_ES), ja_JP
//   [marketplace]       marketplace identifiers keys en_US ... ja_JP
//   [service]           organisationDomain      the maker's web domain (the toolkit's organisation
//                                               domain)
//                       imageHost               the image host the service's pages may reach from
//                                               every service host (the cross-origin whitelist)
//                       imageDomain             the image hosts' registered label ("tarsekimg")
//                       cloudStorageDomain      the cloud storage service's label ("tarsekcloud")
//                       purchaseProxyTestHost   the purchase proxy's test host
//                       ratingsTestHost         the ratings service's test host
//                       lyricsTestHost          the lyrics service's test host
//                       quietHostPrefix         three letters that begin the service's own hosts
//                                               whose page loads are too many to log ("tsk")
//                       browseCompartmentId     the catalogue browse compartment of the compartment
//                                               service: 16 lower-case hexadecimal digits
//
// A host is a host name, optionally with ":port", without scheme or path (it is read in lower
// case, as are labels and compartment ids); a label is one host label (letters, digits, inner
// hyphens); a marketplace identifier is 13 or 14 upper-case letters and digits. A value that is not
// one is logged and the built-in value kept; a file that gives two locales the same store host or
// marketplace identifier is logged and ignored as a whole, as is a file that cannot be read.
//
// Thread: any; the tables are immutable once built and lookups take no lock. Failures: an empty
// text or the default each function names.

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Vorlyn {
namespace Globalization {

// Persisted and sent between processes as its number.
enum Locale : int32_t { UNKNOWN_LOCALE = 0, en_US = 1, en_GB = 2, fr_FR = 3, de_DE = 4, it_IT = 5, es_ES = 6, ja_JP = 7 };
enum Stage : int32_t { Production = 0, PreProduction = 1 };

constexpr int kLocaleCount = 7;  // en_US to ja_JP
constexpr int kAllDomainsCount = 32;

// The store's registered domain name: the label before the country suffix in every built-in host
// ("www.tarsek.com", "www.tarsek.co.uk", ...), and the one domain whose pages the renderer trusts
// with the native API.
constexpr wchar_t kStoreDomainName[] = L"tarsek";

// The values the outside service decides, by role. Per-locale arrays run from en_US to ja_JP; the
// three-element arrays hold en_US, en_GB and ja_JP in that order.
struct ServiceHosts {
    std::array<std::wstring, kLocaleCount> production;
    std::array<std::wstring, kLocaleCount> preProduction;
    std::array<std::wstring, kLocaleCount> gamma;
    std::array<std::wstring, kLocaleCount> development;
    std::array<std::wstring, 3> test;
    std::array<std::wstring, 3> vyst;
    std::array<std::wstring, kLocaleCount> marketplace;
    std::wstring organisationDomain;
    std::wstring imageHost;
    // What the page's resource filter admits and signs, by role (HTTPResourceFilter).
    std::wstring imageDomain;
    std::wstring cloudStorageDomain;
    std::wstring purchaseProxyTestHost;
    std::wstring ratingsTestHost;
    std::wstring lyricsTestHost;
    std::wstring quietHostPrefix;
    // The compartment of the catalogue's browse operations.
    std::wstring browseCompartmentId;

    static ServiceHosts builtIn();
    // The built-in values with those of the INI file at `path` in their place (see above). A missing
    // file gives the built-in values silently.
    static ServiceHosts fromFile(const QString& path);
};

// TARSEK_SERVICE_CONFIG when set and not empty, else service.ini in the user's configuration folder.
QString ServiceConfigPath();

// Replaces the process's tables with ones built from `hosts`. For tests and tools that must not
// depend on the user's configuration; call it before other threads look anything up.
void UseServiceHosts(const ServiceHosts& hosts);

// The store host (stage Production) or pre-production host of the locale; empty, with an ERROR
// record, for a locale outside en_US..ja_JP (checked first) or an unknown stage.
std::wstring GetDomain(Stage stage, Locale locale);
// Every service host, 32 of them: production, pre-production, gamma and development hosts in
// locale order, the three test hosts, and the en_US pre-production host once more.
std::vector<std::wstring> GetAllDomains();
// "en_US" and so on; "UNKNOWN_LOCALE" for 0 and for any number outside the table.
std::wstring GetLocaleString(Locale locale);
// Exact, case-sensitive; UNKNOWN_LOCALE for a text that names no supported locale.
Locale GetLocaleFromString(const std::wstring& text);
// en_US for an identifier that is not one of the seven.
Locale GetLocaleForMarketplace(const std::wstring& marketplaceId);
// The pre-production host of the store host's locale; empty when `storeHost` is not a store host.
std::wstring GetPreProdDomain(const std::wstring& storeHost);
// The lyrics service host of the store host's region; empty when `storeHost` is not a store host.
std::wstring GetLyricsServiceDomain(const std::wstring& storeHost);
// The maker's web domain ("tarsek.com").
std::wstring GetOrganisationDomain();
// The host of the service's images, which pages of every service host may request.
std::wstring GetImageHost();
// The compartment id of the catalogue's browse operations.
std::wstring GetBrowseCompartmentId();
// A copy of every value the process's tables were built from.
ServiceHosts GetServiceHosts();
// Changes whenever UseServiceHosts replaces the tables, so what is built from the hosts and kept
// can tell when to build it again.
uint64_t ServiceHostsGeneration();

}  // namespace Globalization
}  // namespace Vorlyn
