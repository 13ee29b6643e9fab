// Microsoft's WebView2.h asks for "EventToken.h"; the mingw-w64 headers spell it in lower case.
#include <eventtoken.h>
