// Chinese edition.
extern const int kEditionAppVer;
const int kEditionAppVer = 1;
