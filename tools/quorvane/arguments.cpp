// tools/quorvane/arguments.cpp -- parseArguments and the help texts.
#include "tools/quorvane/arguments.h"

#include <string_view>

namespace quorvane::cli {
namespace {

// Ties a command word to its enum value and to the inclusive range of positional words (files, or
// sign's URL) that the command accepts once all options are read.
struct CommandName {
    std::string_view name;
    Command command;
    // Both bounds are inclusive and are checked against arguments.files after parsing; replay's
    // upper bound of SIZE_MAX means any number of logs from one upward.
    std::size_t fewestFiles, mostFiles;
};

// The command table. For example, convert needs exactly 2 words (IN and OUT), sign accepts 1 or 2
// (URL, or FILE and URL), and check and try accept 0 or 1.
constexpr CommandName kCommands[] = {
    {"check", Command::Check, 0, 1},     {"try", Command::Try, 0, 1},
    {"convert", Command::Convert, 2, 2}, {"replay", Command::Replay, 1, SIZE_MAX},
    {"sign", Command::Sign, 1, 2},
};

// Linear search with an exact, case-sensitive match, so "Check" or "chk" gives null and is
// reported as an unknown command.
const CommandName* findCommand(std::string_view name) {
    for (const CommandName& command : kCommands) {
        // The returned pointer points into the constexpr table, which lives for the whole program,
        // so callers may keep it.
        if (command.name == name) return &command;
    }
    return nullptr;
}

// Returns the address of the Arguments member that stores a value option's text, so the caller can
// check for a duplicate and store the value through one pointer. The options accepted depend on
// the command: try and sign both take --at and share the one member, and replay takes --settings,
// --top and --html. Null means the name is not a value option of that command, and the caller
// reports it as unknown. The flag --json is not handled here.
std::optional<std::string>* valueOption(Arguments& arguments, Command command, std::string_view name) {
    // The name compared here has any "=value" part already removed, so "--url=/a" and "--url /a"
    // both reach the same member.
    if (command == Command::Try) {
        if (name == "--referer") return &arguments.referer;
        if (name == "--url") return &arguments.url;
        if (name == "--address") return &arguments.address;
        if (name == "--sec-fetch-site") return &arguments.secFetchSite;
        if (name == "--at") return &arguments.at;
    }
    if (command == Command::Sign) {
        if (name == "--at") return &arguments.at;
        if (name == "--rand") return &arguments.rand;
        if (name == "--uid") return &arguments.uid;
    }
    if (command == Command::Replay) {
        if (name == "--settings") return &arguments.settings;
        if (name == "--top") return &arguments.top;
        if (name == "--html") return &arguments.html;
    }
    // Returns null for an option given to the wrong command; for example, --top given to try is
    // rejected as unknown.
    return nullptr;
}

// Formats the message with a help hint and always returns false, so every failure path can end
// with `return usageError(...)`. With an empty command the hint reads "(see: quorvane --help)";
// with "try" it reads "(see: quorvane try --help)".
bool usageError(std::string& error, const std::string& message, std::string_view command) {
    error = message + " (see: quorvane " + (command.empty() ? "" : std::string(command) + " ") + "--help)";
    return false;
}

}  // namespace

// Fills arguments from argv, first resetting it so no value from an earlier call remains. Returns
// true on success or when help or version was asked for; returns false with error set on bad
// usage. Parsing runs in two passes: a scan for help, then the full parse of options and files,
// followed by checks on counts and values.
bool parseArguments(int argc, const char* const argv[], Arguments& arguments, std::string& error) {
    arguments = Arguments{};
    // argc below 2 means argv holds only the program name.
    if (argc < 2) return usageError(error, "no command given", "");
    const std::string_view first = argv[1];
    // --help, -h and --version are recognised here only as the first word; after a command they
    // are not version requests. A later --help is caught by the scan below.
    if (first == "--help" || first == "-h") {
        arguments.help = true;
        return true;
    }
    if (first == "--version") {
        arguments.version = true;
        return true;
    }
    // Any other first word must be a command; option-like words such as "--url" land here and are
    // reported as unknown commands.
    const CommandName* command = findCommand(first);
    if (command == nullptr) {
        return usageError(error, "unknown command \"" + std::string(first) + "\"", "");
    }
    arguments.command = command->command;
    // First pass: a --help or -h anywhere before "--" returns help for the command even if other
    // words are invalid. For example, "try --bogus --help" yields try's help rather than an
    // unknown-option error. A "--help" after "--" is left for the second pass, which treats it as
    // a file.
    for (int i = 2; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            arguments.help = true;
            return true;
        }
    }

    // Once "--" is seen, every later word is taken as a file, even one that starts with '-'.
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        // A lone "-" is a file (replay reads standard input for it), and so is any word not
        // starting with '-'.
        if (optionsEnded || word == "-" || !word.starts_with('-')) {
            arguments.files.emplace_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // When there is no '=', equals is npos and substr(0, npos) keeps the whole word as the
        // name.
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        // --json is compared as the whole word, so "--json=1" falls through to valueOption and is
        // rejected as an unknown option for replay.
        if (command->command == Command::Replay && word == "--json") {
            if (arguments.json) return usageError(error, "option --json given twice", command->name);
            arguments.json = true;
            continue;
        }
        // A value option with no matching member is an error rather than a file, so a mistyped
        // option never becomes a file name silently.
        std::optional<std::string>* option = valueOption(arguments, command->command, name);
        if (option == nullptr) {
            return usageError(
                error, "unknown option \"" + std::string(name) + "\" for " + std::string(command->name),
                command->name);
        }
        // A repeat is refused even when it carries the same value; because try's and sign's --at
        // share one member, a second --at always counts as a repeat.
        if (option->has_value()) {
            return usageError(error, "option " + std::string(name) + " given twice", command->name);
        }
        // In the "=" form the value may be empty: "--url=" stores an empty string and counts as
        // given. The separate-word form takes the next word whatever it is, so "--referer --url"
        // stores "--url" as the Referer and consumes it. Advancing i inside the condition keeps
        // the loop from reading that word again as a file or an option.
        if (equals != std::string_view::npos) {
            *option = std::string(word.substr(equals + 1));
        } else if (i + 1 < argc) {
            *option = std::string(argv[++i]);
        } else {
            // Only an option that is the last word, with no "=", reaches this branch.
            return usageError(error, "option " + std::string(name) + " needs a value", command->name);
        }
    }

    // The count is checked only after every option has been read, so options and files may appear
    // in any order.
    const std::size_t files = arguments.files.size();
    // For example, "convert a.ini" has 1 file against a range of 2 to 2 and fails with "convert
    // takes two files, IN and OUT, not 1".
    if (files < command->fewestFiles || files > command->mostFiles) {
        // The last branch serves both check and try, whose range is 0 to 1, so only a count of 2
        // or more can reach it.
        const std::string wanted = command->command == Command::Convert  ? "two files, IN and OUT"
                                   : command->command == Command::Replay ? "at least one LOG"
                                   : command->command == Command::Sign   ? "a URL, or FILE and URL"
                                                                         : "at most one file";
        return usageError(error,
                          std::string(command->name) + " takes " + wanted + ", not " + std::to_string(files),
                          command->name);
    }
    // --url is the one option that try must have; the other options leave their members empty.
    if (command->command == Command::Try && !arguments.url.has_value()) {
        return usageError(error, "try needs --url", command->name);
    }
    // Only the "--html=" form can store an empty value, so this rejects "--html=" while the file
    // name is still unknown. valueOption accepts --html only for replay.
    if (arguments.html.has_value() && arguments.html->empty()) {
        return usageError(error, "--html takes a file name", command->name);
    }
    // The digit check comes first so std::stoi never sees an empty string, a sign or another
    // non-digit character, where it could throw or accept "-1". The 4-character limit keeps the
    // value small and rules out overflow. For example, "0999" passes as 999, "1001" fails the 1000
    // bound, and "10000" fails the length.
    if (arguments.top.has_value()) {
        const std::string& top = *arguments.top;
        const bool number = !top.empty() && top.size() <= 4 &&
                            top.find_first_not_of("0123456789") == std::string::npos &&
                            std::stoi(top) <= 1000;
        if (!number) return usageError(error, "--top takes a number from 0 to 1000", command->name);
    }
    // Reaching this point means every check passed; the caller applies the defaults, such as
    // ./Quorvane.ini or a top of 10, that the help text describes.
    return true;
}

// Returns a string literal, valid for the whole program, with the help for one command;
// Command::None gives the general usage, which lists every command and the shared exit statuses.
const char* helpText(Command command) {
    switch (command) {
        // The text for a missing command is the one shown for --help given as the first word,
        // since the parser sets no command in that case.
        case Command::None:
            return "usage: quorvane <command> [arguments]\n"
                   "\n"
                   "Shows what the Quorvane filter sees in a settings file, before it is deployed.\n"
                   "\n"
                   "commands:\n"
                   "  check [FILE]                 the settings as the filter loads them, and the mistakes\n"
                   "                               that make it silently wrong\n"
                   "  try [FILE] --url U [--referer R] [--address A] [--sec-fetch-site V] [--at T]\n"
                   "                               one request, decided as the filter decides it\n"
                   "  convert IN OUT               a code page 936 settings file from a UTF-8 one\n"
                   "  replay [--settings FILE] [--json] [--html PAGE] [--top N] LOG...\n"
                   "                               access logs decided request by request: what the\n"
                   "                               settings would pass, redirect and refuse\n"
                   "  sign [FILE] URL [--at T] [--rand R] [--uid U]\n"
                   "                               the URL with the auth_key a site's page would give\n"
                   "                               it, signed with the file's first signing key\n"
                   "\n"
                   "FILE is ./Quorvane.ini when not given. quorvane <command> --help tells more.\n"
                   "  --help       this text\n"
                   "  --version    the version\n"
                   "\n"
                   "Exit status: 0 all is well, 1 check found warnings or replay found no request,\n"
                   "2 an error or bad usage.\n";
        // Check's help, shown for "check --help"; it describes the listing, the warnings and the
        // exit statuses.
        case Command::Check:
            return "usage: quorvane check [FILE]\n"
                   "\n"
                   "Shows the settings in FILE (./Quorvane.ini when not given) exactly as the filter\n"
                   "loads them: each list's entries numbered between [ and ], so blanks and empty\n"
                   "entries show; the redirect target; whether the filter is active. Text is shown in\n"
                   "UTF-8; a byte that is no code page 936 character shows as \\xNN, a backslash as \\\\.\n"
                   "Then it warns about the mistakes that make the filter silently wrong, each line\n"
                   "ending in a short name: the file's encoding, empty lists and entries, blanks,\n"
                   "protected types without a dot, authorized prefixes that match other hosts, miss\n"
                   "what browsers send or are covered by an authorized domain, domains that match no\n"
                   "host or a whole public suffix (com, com.cn, github.io, ...), values longer than the\n"
                   "filter reads, a protected redirect target. With signing keys (签名密钥) it shows\n"
                   "how many there are (never the keys), the link lifetime and whether signatures are\n"
                   "required, and warns about short keys, a lifetime of 0 or over a week, a required\n"
                   "signature without a key and a redirect target that itself needs one.\n"
                   "\n"
                   "Exit status: 0 no warnings, 1 warnings, 2 the file cannot be read or bad usage.\n";
        // Try's help documents each value option that valueOption accepts for try, in the same
        // order.
        case Command::Try:
            return "usage: quorvane try [FILE] --url U [--referer R] [--address A] [--sec-fetch-site V]\n"
                   "                    [--at T]\n"
                   "\n"
                   "Decides one request as the filter would with the settings in FILE (./Quorvane.ini\n"
                   "when not given) and prints the outcome: PASS, REDIRECT to the target, or REFUSE\n"
                   "with the refusal page and its byte count, and the entries that decided it.\n"
                   "\n"
                   "  --url U        the request's URL as the server has it, query string included\n"
                   "  --referer R    the Referer header; without it the request has none\n"
                   "  --address A    the client's address, put in the refusal page; none when not given\n"
                   "  --sec-fetch-site V\n"
                   "                 the Sec-Fetch-Site header browsers send: same-origin, same-site,\n"
                   "                 cross-site or none; weighed only where the settings turn on\n"
                   "                 the key for it; without it the request has none\n"
                   "  --at T         the time the request is judged at, in Unix seconds; the clock's\n"
                   "                 when not given. With signing keys (签名密钥) the URL's auth_key\n"
                   "                 is then valid (until when), expired (since when), not yet valid\n"
                   "                 (from when), of a wrong hash or malformed (which part)\n"
                   "\n"
                   "Values are UTF-8 and are turned into code page 936, as the filter sees them;\n"
                   "\\xNN gives one raw byte and \\\\ a backslash.\n"
                   "\n"
                   "Exit status: 0 decided, 2 the file cannot be read or bad usage.\n";
        // Sign's help gives the auth_key layout and the ranges for --rand and --uid; the parser
        // here does not check those ranges.
        case Command::Sign:
            return "usage: quorvane sign [FILE] URL [--at T] [--rand R] [--uid U]\n"
                   "\n"
                   "Prints URL with the auth_key parameter a site's page would add to it, signed with\n"
                   "the first key of 签名密钥 (signing keys) in FILE (./Quorvane.ini when not given),\n"
                   "after \"?\" or, when URL has a query, \"&\":\n"
                   "\n"
                   "  auth_key={T}-{R}-{U}-{lower-case hex MD5 of \"{path}-{T}-{R}-{U}-{key}\"}\n"
                   "\n"
                   "The path is URL up to \"?\", as the request line sends it: type it percent-encoded\n"
                   "as browsers send it. URL is a path beginning with \"/\" or an http:// or https://\n"
                   "address, whose path is signed.\n"
                   "\n"
                   "  --at T         the link's time, in Unix seconds; the clock's when not given\n"
                   "  --rand R       0 or 1 to 32 ASCII letters and digits; 0 when not given\n"
                   "  --uid U        decimal digits; 0 when not given\n"
                   "\n"
                   "URL is typed as try takes it: UTF-8, \\xNN for one raw byte, \\\\ for a backslash.\n"
                   "\n"
                   "Exit status: 0 printed, 2 the file cannot be read or has no signing key, URL\n"
                   "already has an auth_key or its path is too long, or bad usage.\n";
        // Convert's help, matching the table's range of exactly two positional words.
        case Command::Convert:
            return "usage: quorvane convert IN OUT\n"
                   "\n"
                   "Writes OUT, a settings file in code page 936, from IN, a UTF-8 one (a byte-order\n"
                   "mark is dropped). A character that code page 936 cannot hold, or bytes that are not\n"
                   "UTF-8, stop it with their line and column. OUT is written only when the whole file\n"
                   "converts, and IN is never overwritten.\n"
                   "\n"
                   "Exit status: 0 written, 2 not written.\n";
        // Replay's help covers the log formats, the report and the JSON keys. The parser itself
        // checks only --top's range, --html's non-empty name, --json's single use and that at
        // least one LOG is given.
        case Command::Replay:
            return "usage: quorvane replay [--settings FILE] [--json] [--html PAGE] [--top N] LOG...\n"
                   "\n"
                   "Decides every request of the access logs as the filter would with the settings in\n"
                   "FILE (./Quorvane.ini when not given), by the filter's own decision, and counts what\n"
                   "it would pass, redirect and refuse, with every switch of the settings applied (in\n"
                   "report-only mode: what it would report).\n"
                   "\n"
                   "LOG is an Apache or nginx access log in the common, combined or vhost_combined\n"
                   "format, or an IIS log in the W3C extended format, whose #Fields directives must name\n"
                   "cs-uri-stem and cs(Referer). The format is recognised per file from its content, and\n"
                   "so is gzip compression; - reads standard input. The URL is the request-target of the\n"
                   "logged request line, between the method and the protocol, after the log's escapes\n"
                   "\\\", \\\\ and \\xNN are undone (IIS: cs-uri-stem, then \"?\" and cs-uri-query unless\n"
                   "that is \"-\"; a \"+\" in cs(Referer) is a blank). A Referer of \"-\" means none: logs\n"
                   "cannot tell an absent Referer from an empty one. The common format logs none at all.\n"
                   "\n"
                   "Where the settings turn on the browser's Sec-Fetch-Site (浏览器来源=1), each request is\n"
                   "decided with that header as logged: IIS logs it as the field cs(Sec-Fetch-Site) (a\n"
                   "custom field of the request header Sec-Fetch-Site); Apache logs it with a combined\n"
                   "format that adds it after the user agent:\n"
                   "  LogFormat \"%h %l %u %t \\\"%r\\\" %>s %O \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\" "
                   "\\\"%{Sec-Fetch-Site}i\\\"\" quorvane\n"
                   "(a quoted field right after the user agent is read as the header; \"-\" is none).\n"
                   "The report says once which logs hold no such field: there the switch could not be\n"
                   "replayed, and their requests were decided as without the header.\n"
                   "\n"
                   "Where the settings have signing keys (签名密钥), each request with an auth_key is\n"
                   "judged at its line's own time, not today's (NCSA: the time stamp with its offset;\n"
                   "W3C: the date and time fields, in UTC), and the report counts the signed requests:\n"
                   "valid, expired, not yet valid, wrong hash, malformed, and those whose line has no\n"
                   "readable time (decided as unsigned).\n"
                   "\n"
                   "The report opens with what check says of the settings: whether the filter is\n"
                   "active (in report-only mode the outcomes are what it would do) and every warning.\n"
                   "Then each LOG: its format and lines, or why it could not be read: missing, not\n"
                   "readable, or not an access log (mostly binary bytes). Then the requests read and,\n"
                   "for each outcome, its count, its share and the bytes sent (the log's size field, in\n"
                   "KB, MB or GB of 1024 beside it). Then, of the refused or redirected requests, the\n"
                   "top N of: Referer origins (scheme, host and port); URLs; likely own traffic, whose\n"
                   "Referer host is the host of an authorized entry up to letter case, a \"www.\" prefix,\n"
                   "the scheme or the port, each with a suggested entry; and the share without a\n"
                   "Referer, with the settings key that lets such requests pass. The requests without\n"
                   "a Referer by client, each with how many passed, were redirected and refused: the\n"
                   "search engines' crawlers by User-Agent (Google, Bing, Baidu, Sogou, 360,\n"
                   "Shenma/Yisou, Bytedance, Yandex), HEAD requests, and the others (the agent is the\n"
                   "quoted field after the Referer, or cs(User-Agent); the method the request line's,\n"
                   "or cs-method). With 严格匹配 off, how many requests that passed strict matching\n"
                   "would redirect or refuse (each decided both ways), and their top N URLs. With\n"
                   "--top 0 each list gives only the number of requests it would hold. Last, lines\n"
                   "without a request (\"-\") and lines that could not be read, with the first line\n"
                   "numbers of each log.\n"
                   "\n"
                   "The logs are streamed in constant memory, and the top lists are counted in tables of\n"
                   "bounded size (the space-saving algorithm; 100 x N texts, at least 4096 and at most\n"
                   "8192): once more distinct texts came than a table holds, the counts of the lower\n"
                   "ranks are estimates, never too low, marked \"~\" with the count they are at least (in\n"
                   "JSON \"exact\": false and \"at_least\").\n"
                   "\n"
                   "  --settings FILE  the settings file\n"
                   "  --top N          entries in each list, 0 to 1000; 10 when not given\n"
                   "  --html PAGE      also writes the report as one HTML page to the file PAGE: the\n"
                   "                   same diagnosis, counts and lists, and a chart of the outcomes\n"
                   "                   by hour (UTC) over the logs' time span, by day when that is\n"
                   "                   longer than a week (168 bars at most). The page loads nothing\n"
                   "                   and runs no script; each figure carries data-json=\"KEY\" with\n"
                   "                   the JSON key it equals. Written whole before the report, or not\n"
                   "                   at all (exit status 2)\n"
                   "  --json           one JSON object on one line instead of the report:\n"
                   "      {\"requests\": N, \"pass\": N, \"redirect\": N, \"refuse\": N, \"unparsed\": N,\n"
                   "       \"without_request\": N, \"bytes\": {\"pass\": N, \"redirect\": N, \"refuse\": "
                   "N},\n"
                   "       \"without_referer\": N (refused or redirected without a Referer),\n"
                   "       \"settings\": FILE, \"active\": BOOL (whether the filter is active),\n"
                   "       \"report_only\": BOOL (outcomes counted as the filter would report them),\n"
                   "       \"fetch_metadata\": BOOL (Sec-Fetch-Site weighed where logged),\n"
                   "       \"settings_warnings\": [{\"text\": TEXT, \"tag\": TAG}, ...] (check's warnings),\n"
                   "       \"logs\": [{\"name\": LOG, \"format\": \"common\", \"combined\", "
                   "\"vhost_combined\",\n"
                   "                 \"W3C extended\", \"empty\", or null (not read), \"gzip\": BOOL, "
                   "\"lines\": N,\n"
                   "                 \"requests\": N, \"unparsed\": N, \"sec_fetch_site\": BOOL (logged,\n"
                   "                 looked for only when weighed), \"first_unparsed_lines\": [N, ...],\n"
                   "                 \"error\": why reading stopped, or null,\n"
                   "                 \"note\": bytes skipped after the gzip data, or null,\n"
                   "                 \"failed\": BOOL (not read, or not an access log)}, ...],\n"
                   "       \"referer_origins\": [{\"origin\": TEXT, \"count\": N, \"exact\": BOOL, "
                   "\"at_least\": N}, ...],\n"
                   "       \"urls\": [{\"url\": TEXT, \"count\": N, \"exact\": BOOL, \"at_least\": N}, "
                   "...],\n"
                   "       \"own_traffic\": [{\"origin\": TEXT, \"count\": N, \"exact\": BOOL, \"at_least\": "
                   "N,\n"
                   "                        \"suggested_entry\": TEXT}, ...],\n"
                   "       \"own_traffic_requests\": N (requests of the likely own traffic),\n"
                   "       \"without_referer_groups\": [{\"group\": NAME, \"requests\": N, \"pass\": N,\n"
                   "                                  \"redirect\": N, \"refuse\": N}, ...] (every group),\n"
                   "       \"strict_matching_adds\": N, or null when 严格匹配 is on or the filter inactive,\n"
                   "       \"strict_matching_urls\": [{\"url\": TEXT, \"count\": N, \"exact\": BOOL,\n"
                   "                                \"at_least\": N}, ...],\n"
                   "       \"signatures\": {\"valid\": N, \"expired\": N, \"not_yet_valid\": N,\n"
                   "                      \"wrong_hash\": N, \"malformed\": N, \"undated\": N}, only\n"
                   "                      where the settings have signing keys,\n"
                   "       \"estimates\": BOOL (whether any count shown is an estimate)}\n"
                   "\n"
                   "Texts are shown as check shows them: UTF-8, a byte that is no code page 936\n"
                   "character as \\xNN, a backslash as \\\\; a text longer than 512 bytes is cut, ending\n"
                   "in \"...\". While a log is read, a progress line goes to stderr when that is a\n"
                   "terminal and NO_COLOR is not set.\n"
                   "\n"
                   "Exit status: 0 requests were read, 1 the logs held no request that could be read,\n"
                   "2 the settings file or a LOG cannot be read, a LOG is not an access log, or bad\n"
                   "usage. A LOG that cannot be read is named in the report (the others are still\n"
                   "counted) and on stderr.\n";
    }
    // Reached only for a Command value that no case handles; it returns an empty string rather
    // than null, so callers can print the result without a null check.
    return "";
}

}  // namespace quorvane::cli
