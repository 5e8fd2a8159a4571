// English edition.
extern const int kEditionAppVer;
const int kEditionAppVer = 2;
