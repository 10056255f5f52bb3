#pragma once
// Wildcard patterns over whole texts such as URLs: "*" any run of characters ("/" included), "?"
// one character, "[...]" a character set ("[!...]" its complement). The toolkit's own conversion
// stops "*" at "/", which would refuse every URL with a path.
// Thread: any; no state.

#include <QString>

namespace Vorlyn {

// The regular expression (unanchored) matching what the pattern matches.
QString wildcardExpression(const QString& pattern);

}  // namespace Vorlyn
