/*
 * Chooses a text pattern for the columns of a draft table by looking at the table's name, the
 * columns' names, their types and their limits. The names are split into words and matched to a
 * kind of table and a kind of column; the builder then turns each kind into a pattern that fits
 * the column's length. Columns describing a place are settled first as a group, and the rest one
 * by one. Patterns that draw on ready lists also add rotate lines and hidden columns to the same
 * result. An empty pattern means that no rule here applied.
 */
#include "schema/DraftContent.h"

#include <algorithm>

namespace quarnel {

// List name, field number and the length of the longest entry in that field. The length checks
// below rest on these numbers, so a list that gains a longer entry needs its number raised here.
const TReadyListField DraftListFields[] = {
    {u"given-names", 1, 15}, {u"family-names", 1, 11}, {u"words", 1, 22},     {u"places", 1, 22},
    {u"places", 2, 22},      {u"places", 4, 2},        {u"countries", 1, 44}, {u"languages", 1, 58},
    {u"cities", 1, 22},      {u"subdivisions", 1, 51},
};
const size_t DraftListFieldCount = std::size(DraftListFields);

namespace {

// A pair that is not in the table gives 0, which fits columns of whatever length. Add a list's
// field to the table before using it below.
int Longest(UnicodeStringView List, int Field) {
  for (const TReadyListField& F : DraftListFields)
    if (List == F.List && Field == F.Field) return F.Longest;
  return 0;
}

// A name's words in lower case: "CustomerAddress", "customer_address" and "customer address" alike.
std::vector<UnicodeString> Words(UnicodeStringView Name) {
  // Drops a schema or other prefix: "sales.customer" is read as "customer".
  if (const size_t Dot = Name.rfind(u'.'); Dot != UnicodeStringView::npos) Name = Name.substr(Dot + 1);
  std::vector<UnicodeString> R;
  UnicodeString Cur;
  for (size_t I = 0; I < Name.size(); ++I) {
    const char16_t C = Name[I];
    // Digits count as lower case, so "address2" stays one word. Other characters, letters outside
    // ASCII included, separate words.
    const bool Upper = C >= u'A' && C <= u'Z', Lower = (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9');
    if (!Upper && !Lower) {
      // The string is cleared after the move because a moved-from string has no defined content.
      if (!Cur.empty()) R.push_back(std::move(Cur));
      Cur.clear();
      continue;
    }
    // A word starts at a capital after a small letter: "customerID" gives "customer" and "id". A
    // run of capitals stays together, so "IPAddress" is the single word "ipaddress".
    if (Upper && !Cur.empty() && I > 0 && Name[I - 1] >= u'a' && Name[I - 1] <= u'z') {
      R.push_back(std::move(Cur));
      Cur.clear();
    }
    Cur += Upper ? char16_t(C - u'A' + u'a') : C;
  }
  if (!Cur.empty()) R.push_back(std::move(Cur));
  return R;
}

// Brings a plural to the form used in the word lists. The order matters: "companies" must reach
// the "ies" rule to become "company", as the last rule would leave "companie". "classes" loses two
// letters, and "address" keeps its double s.
UnicodeString Singular(UnicodeString W) {
  if (W == u"people") return u"person";
  if (W.size() > 3 && W.compare(W.size() - 3, 3, u"ies") == 0) return W.substr(0, W.size() - 3) + u"y";
  if (W.size() > 4 && W.compare(W.size() - 4, 4, u"sses") == 0) return W.substr(0, W.size() - 2);
  if (W.size() > 3 && W.back() == u's' && W[W.size() - 2] != u's') W.pop_back();
  return W;
}

// Joins the words without separators, so that "E-Mail" and "email" compare equal.
UnicodeString Squeezed(UnicodeStringView Name) {
  UnicodeString R;
  for (const UnicodeString& W : Words(Name)) R += W;
  return R;
}

bool OneOf(UnicodeStringView W, std::initializer_list<UnicodeStringView> Set) {
  return std::find(Set.begin(), Set.end(), W) != Set.end();
}
bool Contains(UnicodeStringView S, UnicodeStringView W) { return S.find(W) != UnicodeStringView::npos; }

// What the rows of a table, or the thing a column names, stand for. It decides what a plain "name"
// or "title" column holds.
enum class TTableKind { tkPerson, tkCategory, tkProduct, tkLanguage, tkCountry, tkCompany, tkWork, tkDepartment, tkCity, tkRegion, tkJob, tkOther };

// What a thing named by one word is.
TTableKind KindOfWord(UnicodeStringView W) {
  // Expects one word in lower case, already passed through Singular by the callers here. The
  // comparison is with whole words, so "customers" itself would not match.
  if (OneOf(W, {u"customer", u"client", u"staff", u"employee", u"emp", u"actor", u"author", u"user", u"member",
                u"contact", u"person", u"student", u"teacher", u"patient", u"driver", u"artist", u"player",
                u"manager", u"guest", u"subscriber", u"listener", u"owner", u"worker", u"agent", u"doctor",
                u"performer", u"musician", u"composer", u"writer", u"reviewer", u"passenger", u"applicant",
                u"candidate", u"volunteer", u"tenant", u"buyer", u"seller", u"admin", u"instructor", u"nurse",
                u"pilot", u"athlete", u"editor", u"speaker", u"recipient", u"representative", u"rep",
                u"salesperson", u"director", u"supervisor", u"borrower", u"reader", u"attendee", u"lead"}))
    return TTableKind::tkPerson;
  if (OneOf(W, {u"category", u"genre", u"class", u"kind", u"group", u"segment"})) return TTableKind::tkCategory;
  if (OneOf(W, {u"product", u"item", u"article", u"good", u"part", u"merchandise", u"ingredient"}))
    return TTableKind::tkProduct;
  if (OneOf(W, {u"language", u"lang"})) return TTableKind::tkLanguage;
  if (OneOf(W, {u"country", u"nation"})) return TTableKind::tkCountry;
  if (OneOf(W, {u"company", u"supplier", u"vendor", u"manufacturer", u"publisher", u"brand", u"firm",
                u"organization", u"organisation", u"business", u"partner", u"carrier", u"shipper",
                u"distributor", u"label", u"studio", u"bank", u"employer"}))
    return TTableKind::tkCompany;
  if (OneOf(W, {u"film", u"movie", u"book", u"album", u"song", u"track", u"record", u"show", u"episode", u"game",
                u"video", u"series", u"podcast", u"playlist", u"course", u"project", u"event"}))
    return TTableKind::tkWork;
  if (OneOf(W, {u"department", u"dept", u"division", u"team", u"unit"})) return TTableKind::tkDepartment;
  if (OneOf(W, {u"city", u"town"})) return TTableKind::tkCity;
  if (OneOf(W, {u"region", u"state", u"province", u"subdivision", u"county"})) return TTableKind::tkRegion;
  if (OneOf(W, {u"job", u"position", u"role", u"occupation"})) return TTableKind::tkJob;
  return TTableKind::tkOther;
}

TTableKind KindOfTable(UnicodeStringView Table) {
  const std::vector<UnicodeString> W = Words(Table);
  // The last word decides: "order_items" is about items and "film_actor" about actors. A name
  // without a usable character gives tkOther.
  return W.empty() ? TTableKind::tkOther : KindOfWord(Singular(W.back()));
}

// ckNone marks a column that gets no pattern, either because its name says nothing or because its
// values may not be chosen here.
enum class TColumnKind {
  ckNone, ckFirst, ckLast, ckName, ckEmail, ckPhone, ckUrl, ckIp, ckUserName, ckPassword, ckTitle, ckJobTitle,
  ckDescription, ckPerson, ckCompany, ckCity, ckSubdivision, ckPostal, ckCountry, ckCountryCode, ckStreet, ckStreet2, ckCurrency,
  ckAmount, ckSalary, ckQuantity, ckPercent, ckDiscount, ckAge, ckBirth, ckYear, ckLatitude, ckLongitude, ckColor
};

// The first matching test wins, so specific names must stay ahead of general ones. Contains looks
// inside the squeezed name, while Word wants a whole word: short words such as "age" would
// otherwise also match "page" or "language".
TColumnKind KindOfColumn(UnicodeStringView Name) {
  const std::vector<UnicodeString> Ws = Words(Name);
  const UnicodeString N = Squeezed(Name);
  const auto Word = [&](std::initializer_list<UnicodeStringView> Set) {
    return std::any_of(Ws.begin(), Ws.end(), [&](const UnicodeString& W) { return OneOf(W, Set); });
  };
  // Ahead of the street test, or "email_address" would become a street.
  if (Contains(N, u"email") || N == u"mail") return TColumnKind::ckEmail;
  if (Contains(N, u"phone") || Word({u"mobile", u"fax", u"tel", u"cell"})) return TColumnKind::ckPhone;
  // First, last and user names are settled before the general test for names ending in "name",
  // which would match them too.
  if (Contains(N, u"firstname") || Contains(N, u"givenname") || Contains(N, u"forename") || N == u"fname" ||
      Contains(N, u"middlename"))
    return TColumnKind::ckFirst;
  if (Contains(N, u"lastname") || Contains(N, u"surname") || Contains(N, u"familyname") || N == u"lname")
    return TColumnKind::ckLast;
  if (Contains(N, u"username") || OneOf(N, {u"login", u"loginname", u"handle", u"nickname", u"screenname", u"userid"}))
    return TColumnKind::ckUserName;
  if (Contains(N, u"password") || Contains(N, u"passwd") || N == u"pwd" || Word({u"hash", u"pwhash"}))
    return TColumnKind::ckPassword;
  if (Word({u"url", u"website", u"homepage", u"uri", u"link", u"webpage"})) return TColumnKind::ckUrl;
  // The joined forms serve names that stay one word when split, such as "IPAddress".
  if (Word({u"ip", u"ipv4"}) || OneOf(N, {u"ipaddress", u"ipaddr"})) return TColumnKind::ckIp;
  // "job_title" also ends in "title", so it has to be caught before the next test.
  if (N == u"jobtitle" || N == u"position") return TColumnKind::ckJobTitle;
  if (N == u"title" || (N.size() > 5 && N.compare(N.size() - 5, 5, u"title") == 0)) return TColumnKind::ckTitle;
  // Name() cuts these four letters off again, relying on this check for the length.
  if (N.size() >= 4 && N.compare(N.size() - 4, 4, u"name") == 0) return TColumnKind::ckName;
  // A column named for a person ("author", "composer") or a company.
  if (Ws.size() == 1 && KindOfWord(Singular(Ws[0])) == TTableKind::tkPerson) return TColumnKind::ckPerson;
  // Limited to names of one word: "supplier" holds a company's name, but "supplier_id" must not.
  if (Ws.size() == 1 && KindOfWord(Singular(Ws[0])) == TTableKind::tkCompany) return TColumnKind::ckCompany;
  if (Word({u"description", u"desc", u"summary", u"synopsis", u"comment", u"comments", u"bio", u"biography",
            u"about", u"details", u"review", u"remarks", u"abstract"}))
    return TColumnKind::ckDescription;
  if (Word({u"city", u"town"})) return TColumnKind::ckCity;
  if (Word({u"state", u"province", u"region", u"county", u"subdivision", u"district", u"prefecture"}))
    return TColumnKind::ckSubdivision;
  if (Contains(N, u"zip") || Contains(N, u"postal") || Contains(N, u"postcode")) return TColumnKind::ckPostal;
  // "country_code" and "country_iso" ask for the short code, a plain "country" for the name.
  if (Word({u"country", u"nation"}))
    return Word({u"code", u"iso", u"iso2"}) ? TColumnKind::ckCountryCode : TColumnKind::ckCountry;
  // Before the street test, because "address_2" contains the word "address" as well.
  if (OneOf(N, {u"address2", u"addressline2", u"line2", u"street2"})) return TColumnKind::ckStreet2;
  if (Word({u"address", u"street", u"addr", u"address1", u"line1", u"addressline1", u"street1"}))
    return TColumnKind::ckStreet;
  if (Word({u"currency"})) return TColumnKind::ckCurrency;
  if (Word({u"salary", u"wage", u"income", u"pay"})) return TColumnKind::ckSalary;
  if (Word({u"amount", u"price", u"cost", u"total", u"fee", u"charge", u"balance", u"subtotal", u"tax", u"revenue",
            u"payment", u"rate"}))
    return TColumnKind::ckAmount;
  if (Word({u"quantity", u"qty", u"stock", u"units", u"count", u"onhand"})) return TColumnKind::ckQuantity;
  // Before the discount test, so "discount_percent" gets the range 0 to 100 and not 0 to 50.
  if (Word({u"percent", u"percentage", u"pct"})) return TColumnKind::ckPercent;
  if (Word({u"discount"})) return TColumnKind::ckDiscount;
  if (Word({u"age"})) return TColumnKind::ckAge;
  if (Contains(N, u"birth") || Word({u"born", u"dob", u"birthday"})) return TColumnKind::ckBirth;
  if (Word({u"year"})) return TColumnKind::ckYear;
  if (Word({u"latitude", u"lat"})) return TColumnKind::ckLatitude;
  if (Word({u"longitude", u"lng", u"lon"})) return TColumnKind::ckLongitude;
  if (Word({u"color", u"colour"})) return TColumnKind::ckColor;
  return TColumnKind::ckNone;
}

// At most 31 characters: 10 + 1 + 8 for the name, 8 for "@example" and 4 for the ending. Column()
// checks for that 31, so change both together.
constexpr char16_t EmailPattern[] = u"[a-z]{5,10}\\.[a-z]{3,8}@example\\.(com|org|net)";
// 15 characters in each case, as in "+1 212 555 0123"; Column() checks for that length.
constexpr char16_t PhonePattern[] = u"\\+1 [2-9][0-9]{2} [0-9]{3} [0-9]{4}";
// The lists of plain words must remain a single pair of parentheses with "|" between the words,
// because LongestChoice and Choices count the characters as they stand.
constexpr char16_t CityPattern[] =
    u"(Berlin|Paris|Madrid|Rome|Lisbon|Vienna|Prague|Warsaw|Dublin|Oslo|Tokyo|Toronto|Chicago|Lima|Sydney)";
constexpr char16_t CountryPattern[] =
    u"(Germany|France|Spain|Italy|Portugal|Austria|Poland|Ireland|Norway|Japan|Canada|Peru|Australia)";
constexpr char16_t CountryCodePattern[] = u"(DE|FR|ES|IT|PT|AT|PL|IE|NO|JP|CA|PE|AU)";
constexpr char16_t LanguagePattern[] =
    u"(English|French|German|Spanish|Italian|Japanese|Mandarin|Portuguese|Russian|Arabic|Dutch|Polish)";
constexpr char16_t CategoryPattern[] =
    u"(Action|Animation|Classics|Comedy|Documentary|Drama|Family|Fantasy|Horror|Music|Mystery|Romance|Sports|"
    u"Thriller|Travel|Western)";
constexpr char16_t DepartmentPattern[] =
    u"(Sales|Marketing|Finance|Engineering|Support|Legal|Operations|Research|Purchasing|Human Resources)";
constexpr char16_t JobPattern[] =
    u"(Manager|Engineer|Analyst|Clerk|Director|Assistant|Developer|Accountant|Consultant|Technician)";
constexpr char16_t CurrencyPattern[] = u"(EUR|USD|GBP|JPY|CHF|SEK|NOK|DKK|CAD|AUD)";
constexpr char16_t ColorPattern[] = u"(Red|Green|Blue|Black|White|Silver|Yellow|Orange|Purple|Brown)";
// The longest ending, " Partners", takes 9 characters; that is the 9 added to the longest family
// name where this pattern is used. The tag needs its rotate line, so users call Last() as well.
constexpr char16_t CompanyPattern[] = u"%LAST% (Group|Holding|Partners|Trading|& Sons)";
// At most 22 characters: 3 digits, a blank, a family name of 11, a blank and "Street" or "Avenue"
// with 6.
constexpr char16_t StreetPattern[] = u"%%INT:1,299%% %LAST% (Street|Road|Avenue|Lane)";

// The longest text of an alternation of plain words "(a|b|c)".
int64_t LongestChoice(UnicodeStringView P) {
  // The outer parentheses are cut off first, so P must have both. "(Red|Green)" counts 3 at the
  // bar and 5 at the end.
  int64_t Most = 0, Cur = 0;
  for (const char16_t C : P.substr(1, P.size() - 2)) {
    if (C == u'|') {
      Most = std::max(Most, Cur);
      Cur = 0;
    } else {
      ++Cur;
    }
  }
  // The last word has no bar after it and is compared here.
  return std::max(Most, Cur);
}
// One more choice than there are bars.
int64_t Choices(UnicodeStringView P) { return std::count(P.begin(), P.end(), u'|') + 1; }

// Builds the content of one table. FColumns, FKinds and FOut.Patterns run in parallel, with the
// same index for the same column. The columns are held by reference, so the caller's vector must
// outlive the builder.
class TContentBuilder {
 public:
  TContentBuilder(UnicodeStringView ATable, const std::vector<TContentColumn>& AColumns, int64_t ARows)
      : FTable(KindOfTable(ATable)), FColumns(AColumns), FRows(ARows) {
    FOut.Patterns.resize(FColumns.size());
    // A column that may not be chosen gets ckNone whatever its name. That keeps it out of Build
    // and also stops NameColumn and Places from using it.
    for (const TContentColumn& C : FColumns) FKinds.push_back(Usable(C) ? KindOfColumn(C.Name) : TColumnKind::ckNone);
  }

  TTableContent Build() {
    // Must come first: the loop fills only patterns that are still empty, so the place columns
    // keep their common entry.
    Places();
    for (size_t I = 0; I < FColumns.size(); ++I)
      if (FOut.Patterns[I].empty() && FKinds[I] != TColumnKind::ckNone) FOut.Patterns[I] = Column(I);
    // Moves the result out of the member, so a builder serves for one call.
    return std::move(FOut);
  }

 private:
  TTableKind FTable;
  const std::vector<TContentColumn>& FColumns;
  int64_t FRows;
  std::vector<TColumnKind> FKinds;
  TTableContent FOut;

  // A column whose values the content rules may choose: free, or a key of its own, of no list
  // of values set by the database.
  static bool Usable(const TContentColumn& C) {
    // Arrays, ranges, types with labels, columns with a list of permitted values and those bound
    // to partitions are left alone, since a pattern chosen by name could break their rules.
    return (C.Free || C.Unique) && !C.Type.Array && !C.Type.Range && C.Type.Labels.empty() &&
           !C.Limits.Check.Choices && C.Limits.Partitions.empty();
  }
  static bool IsText(const TContentColumn& C) { return C.Type.Kind == TValueKind::vkText; }
  // A negative length means that the type sets no limit.
  static bool Fits(const TContentColumn& C, int64_t Longest) { return C.Type.Length < 0 || C.Type.Length >= Longest; }

  // Each line is kept once, so that several columns drawing on the same list share one tag.
  void Rotate(const UnicodeString& Line) {
    if (std::find(FOut.Rotates.begin(), FOut.Rotates.end(), Line) == FOut.Rotates.end()) FOut.Rotates.push_back(Line);
  }
  void Hide(const UnicodeString& Line) {
    if (std::find(FOut.Hidden.begin(), FOut.Hidden.end(), Line) == FOut.Hidden.end()) FOut.Hidden.push_back(Line);
  }
  // Using the tag and adding its line go together; a tag without its rotate line would have no
  // source.
  UnicodeString First() {
    Rotate(u"%FIRST%=<given-names>");
    return u"%FIRST%";
  }
  UnicodeString Last() {
    Rotate(u"%LAST%=<family-names>");
    return u"%LAST%";
  }
  UnicodeString Word() {
    Rotate(u"%WORD%=<words>");
    return u"%WORD%";
  }
  // Field N of a ready list's entry, through a hidden column that holds the whole entry.
  UnicodeString Field(UnicodeStringView Tag, UnicodeStringView List, int N) {
    // For the tag Place, the list places and field 1 this adds the rotate line %PLACE%=<places>
    // and the hidden column @Place=%PLACE%, and returns %%FIELD:@Place,1%%. Calls with the same
    // tag read the same hidden column, which makes the fields of a row agree.
    const UnicodeString Hidden = u"@" + UnicodeString(Tag);
    Rotate(u"%" + UpperCase(Tag) + u"%=<" + UnicodeString(List) + u">");
    Hide(Hidden + u"=%" + UpperCase(Tag) + u"%");
    return u"%%FIELD:" + Hidden + u"," + Num(N) + u"%%";
  }

  // The name columns of the row, for an e-mail address or a user name made of them.
  const TContentColumn* NameColumn(TColumnKind Kind) const {
    // The column must be NOT NULL because the other pattern is built from its value. It must also
    // have room for the ready list's names, on whose lengths the callers base their own.
    for (size_t I = 0; I < FColumns.size(); ++I)
      if (FKinds[I] == Kind && FColumns[I].NotNull && IsText(FColumns[I]) &&
          Fits(FColumns[I], Longest(Kind == TColumnKind::ckFirst ? u"given-names" : u"family-names", 1)))
        return &FColumns[I];
    return nullptr;
  }

  // City, subdivision, postal code and country of one table from one entry of <places>.
  void Places() {
    std::vector<size_t> Members;
    for (size_t I = 0; I < FColumns.size(); ++I) {
      const TColumnKind K = FKinds[I];
      const TContentColumn& C = FColumns[I];
      // Entries of the list repeat from row to row, so a unique column cannot take part.
      if (C.Unique || !IsText(C)) continue;
      if ((K == TColumnKind::ckCity && Fits(C, Longest(u"places", 1))) ||
          (K == TColumnKind::ckSubdivision && Fits(C, Longest(u"places", 2))) ||
          ((K == TColumnKind::ckCountry || K == TColumnKind::ckCountryCode) && Fits(C, 2)))
        Members.push_back(I);
    }
    // A single column has nothing to agree with; Build then gives it a pattern of its own.
    if (Members.size() < 2) return;
    for (const size_t I : Members) {
      const TColumnKind K = FKinds[I];
      // Fields 1, 2 and 4 are the city, the subdivision and the country. A country column in the
      // group takes the same two-character field as a country code column, which is why room for 2
      // was enough above.
      FOut.Patterns[I] = Field(u"Place", u"places", K == TColumnKind::ckCity ? 1 : K == TColumnKind::ckSubdivision ? 2 : 4);
    }
    // Postal columns beside such a group get five digits of their own.
    for (size_t I = 0; I < FColumns.size(); ++I)
      if (FKinds[I] == TColumnKind::ckPostal && IsText(FColumns[I]) && !FColumns[I].Unique && Fits(FColumns[I], 5))
        FOut.Patterns[I] = u"[0-9]{5}";
  }

  // A list of plain words, unique where the column is: its own words while they are enough for
  // the rows, else letters.
  UnicodeString Listed(const TContentColumn& C, UnicodeStringView List) {
    if (!Fits(C, LongestChoice(List))) return {};
    if (!C.Unique) return UnicodeString(List);
    // With the ten currencies, a unique column is filled from the list for 8 rows but not for 50,
    // where the words would run out.
    return Choices(List) >= FRows ? u"%%UNIQUE%%" + UnicodeString(List) : UniqueLetters(C);
  }
  static UnicodeString UniqueLetters(const TContentColumn& C) {
    const int64_t N = C.Type.Length;
    // The pattern needs a capital and at least three small letters, so below 4 characters there is
    // none.
    if (N >= 0 && N < 4) return {};
    // A length of 6 gives {3,5}, thus 4 to 6 characters. Without a limit, or from 12 characters
    // on, it is {3,11}.
    return u"%%UNIQUE%%[A-Z][a-z]{3," + Num(N < 0 ? 11 : std::min<int64_t>(N - 1, 11)) + u"}";
  }
  // Drawn from a ready list where the column has room for its longest entry; never unique.
  UnicodeString Ready(const TContentColumn& C, UnicodeStringView List, int N, UnicodeStringView Tag) {
    if (C.Unique) return UniqueLetters(C);
    // An empty result tells the caller that the column is too narrow, so that it can try a shorter
    // list.
    if (!Fits(C, Longest(List, N))) return {};
    // These three lists are used directly through their own tags, without a hidden column. Tag is
    // not read here, so callers pass an empty one.
    if (N == 1 && (List == u"words" || List == u"given-names" || List == u"family-names")) {
      if (List == u"words") return Word();
      return List == u"given-names" ? First() : Last();
    }
    return Field(Tag, List, N);
  }

  UnicodeString Name(const TContentColumn& C, TColumnKind Kind) {
    // "customer_name", "CategoryName": what stands before "name" says what is named ("file_name"
    // names no thing of the table's kind).
    const UnicodeString N = Squeezed(C.Name);
    // Cuts off "name" or "title": "customer_name" leaves "customer", and a plain "name" leaves
    // nothing.
    const UnicodeString Before = Kind == TColumnKind::ckName ? N.substr(0, N.size() - 4) : N.substr(0, N.size() - 5);
    TTableKind K = FTable;
    // Words such as "full" or "display" describe the name and not the thing, so the table's kind
    // still decides.
    if (!Before.empty() && !OneOf(Before, {u"full", u"display", u"person", u"contact", u"short", u"long"})) {
      K = KindOfWord(Singular(Before));
      // A title with an unknown word before it, such as "original_title", follows the table. A
      // name with one stays tkOther and gets a plain word.
      if (K == TTableKind::tkOther && Kind == TColumnKind::ckTitle) K = FTable;
    }
    // Titles come in two sorts: in a table of people or jobs it is a job title, elsewhere the
    // title of a work.
    if (Kind == TColumnKind::ckTitle) K = K == TTableKind::tkPerson || K == TTableKind::tkJob ? TTableKind::tkJob : TTableKind::tkWork;
    switch (K) {
      case TTableKind::tkPerson:
        // A full name needs up to 15 + 1 + 11 = 27 characters. Narrower or unique columns get
        // letters.
        if (C.Unique || !Fits(C, Longest(u"given-names", 1) + 1 + Longest(u"family-names", 1))) return UniqueLetters(C);
        return First() + u" " + Last();
      case TTableKind::tkCategory: return Listed(C, CategoryPattern);
      case TTableKind::tkDepartment: return Listed(C, DepartmentPattern);
      case TTableKind::tkJob: return Listed(C, JobPattern);
      case TTableKind::tkLanguage: {
        // An entry of <languages> can take 58 characters. A column of 20 is too narrow for that
        // and falls back to the short built-in list, whose longest word has 10; countries and
        // cities below work the same way.
        const UnicodeString R = Ready(C, u"languages", 1, u"Language");
        return R.empty() ? Listed(C, LanguagePattern) : R;
      }
      case TTableKind::tkCountry: {
        const UnicodeString R = Ready(C, u"countries", 1, u"Country");
        return R.empty() ? Listed(C, CountryPattern) : R;
      }
      case TTableKind::tkCity: {
        const UnicodeString R = Ready(C, u"cities", 1, u"City");
        return R.empty() ? Listed(C, CityPattern) : R;
      }
      case TTableKind::tkRegion: return Ready(C, u"subdivisions", 1, u"Region");
      case TTableKind::tkCompany:
        if (C.Unique) return UniqueLetters(C);
        // Last() is called for its rotate line and its result dropped, since CompanyPattern
        // already contains the tag.
        return Fits(C, Longest(u"family-names", 1) + 9) ? (Last(), UnicodeString(CompanyPattern)) : UnicodeString();
      case TTableKind::tkWork:
        if (C.Unique) return UniqueLetters(C);
        // Two words and a blank need up to 2 * 22 + 1 = 45 characters; a narrower column gets one
        // word.
        if (Fits(C, 2 * Longest(u"words", 1) + 1)) return Word() + u" " + Word();
        return Ready(C, u"words", 1, {});
      default:
        return Ready(C, u"words", 1, {});
    }
  }

  UnicodeString Column(size_t I) {
    const TContentColumn& C = FColumns[I];
    const TColumnKind Kind = FKinds[I];
    const TColumnType& T = C.Type;
    // The most digits a row number can take: 4 for 1000 rows. The lower limit of 1 keeps a zero or
    // negative row count from upsetting the width.
    const int64_t RowDigits = Num(std::max<int64_t>(FRows, 1)).size();
    const auto Unique = [&](const UnicodeString& P) { return C.Unique ? u"%%UNIQUE%%" + P : P; };
    if (C.Unique && !IsText(C)) return {};  // the type's own unique values
    // These kinds are handled before the text check, as numbers and dates need not be stored as
    // text. The type and limits are passed along with the suggested range.
    switch (Kind) {
      case TColumnKind::ckAmount: return NumberPattern(T, C.Limits, 0.99, 999.99);
      case TColumnKind::ckSalary: return NumberPattern(T, C.Limits, 20000, 150000);
      case TColumnKind::ckQuantity: return NumberPattern(T, C.Limits, 1, 100);
      case TColumnKind::ckPercent: return NumberPattern(T, C.Limits, 0, 100);
      case TColumnKind::ckDiscount: return NumberPattern(T, C.Limits, 0, 50);
      case TColumnKind::ckAge: return NumberPattern(T, C.Limits, 18, 90);
      case TColumnKind::ckYear: return NumberPattern(T, C.Limits, 1980, 2025);
      case TColumnKind::ckLatitude: return NumberPattern(T, C.Limits, -90, 90);
      case TColumnKind::ckLongitude: return NumberPattern(T, C.Limits, -180, 180);
      case TColumnKind::ckBirth: return MomentPattern(T, C.Limits, u"1940-01-01", u"2007-12-31");
      default: break;
    }
    // The kinds below write text, so a column of another type keeps an empty pattern.
    if (!IsText(C)) return {};
    const TContentColumn* FirstName = NameColumn(TColumnKind::ckFirst);
    const TContentColumn* LastName = NameColumn(TColumnKind::ckLast);
    switch (Kind) {
      case TColumnKind::ckFirst: return C.Unique ? UniqueLetters(C) : Ready(C, u"given-names", 1, {});
      case TColumnKind::ckLast: return C.Unique ? UniqueLetters(C) : Ready(C, u"family-names", 1, {});
      case TColumnKind::ckName:
      case TColumnKind::ckTitle: return Name(C, Kind);
      case TColumnKind::ckJobTitle: return Listed(C, JobPattern);
      case TColumnKind::ckPerson:
        // Unlike Name(), this leaves a unique or narrow column without a pattern instead of using
        // letters.
        if (C.Unique || !Fits(C, Longest(u"given-names", 1) + 1 + Longest(u"family-names", 1))) return {};
        return First() + u" " + Last();
      case TColumnKind::ckCompany:
        if (C.Unique || !Fits(C, Longest(u"family-names", 1) + 9)) return {};
        Last();
        return CompanyPattern;
      case TColumnKind::ckEmail: {
        // first.last@example.com, the row number before the "@" where no two rows may share one.
        const int64_t Own = (FirstName ? Longest(u"given-names", 1) : 0) + (LastName ? Longest(u"family-names", 1) : 0) +
                            1 + 12 + (C.Unique ? RowDigits : 0);
        // Both names need 15 + 11 + 1 + 12 = 39 characters, where 12 is "@example.com"; a unique
        // column in a table of 1000 rows needs 43. The three closing marks after the last name end
        // the column reference, ASCII and LOWER in that order.
        if (FirstName && LastName && Fits(C, Own))
          return u"%%LOWER:%%ASCII:%%=" + FirstName->Name + u"%%.%%=" + LastName->Name + u"%%%%%%" +
                 (C.Unique ? u"%%ROW%%" : u"") + u"@example\\.com";
        return Fits(C, 31) ? Unique(EmailPattern) : UnicodeString();
      }
      case TColumnKind::ckUserName:
        // The row number makes a unique name distinct even when first names repeat. Otherwise two
        // random digits follow, so up to 17 characters are needed.
        if (FirstName && Fits(C, Longest(u"given-names", 1) + (C.Unique ? RowDigits : 2)))
          return u"%%LOWER:%%ASCII:%%=" + FirstName->Name + u"%%%%%%" + (C.Unique ? u"%%ROW%%" : u"[0-9]{2}");
        return Fits(C, 10) ? Unique(u"[a-z]{4,8}[0-9]{2}") : UnicodeString();
      case TColumnKind::ckPhone: return Fits(C, 15) ? Unique(PhonePattern) : UnicodeString();
      case TColumnKind::ckUrl:
        if (C.Unique) return Fits(C, 26) ? Unique(u"https://www\\.[a-z]{6,10}\\.(com|org|net)") : UnicodeString();
        // The 26 characters of the address and up to two path parts of 9 make 44.
        if (Fits(C, 44)) return u"https://www\\.[a-z]{4,10}\\.(com|org|net)(/[a-z]{3,8}){0,2}";
        return Fits(C, 23) ? UnicodeString(u"https://[a-z]{3,8}\\.com") : UnicodeString();
      case TColumnKind::ckIp:
        // Three numbers from 100 to 199 allow a million different addresses.
        if (C.Unique) return Fits(C, 15) ? Unique(u"10\\.1[0-9]{2}\\.1[0-9]{2}\\.1[0-9]{2}") : UnicodeString();
        return Fits(C, 15) ? UnicodeString(u"%%INT:1,223%%\\.%%INT:0,255%%\\.%%INT:0,255%%\\.%%INT:1,254%%")
                           : UnicodeString();
      case TColumnKind::ckPassword:
        // The widest form that fits is taken: 7 fixed characters and 53 drawn ones make 60, then
        // come 40 and 32 hexadecimal digits.
        if (Fits(C, 60)) return Unique(u"\\$2b\\$12\\$[./A-Za-z0-9]{53}");
        if (Fits(C, 40)) return Unique(u"[0-9a-f]{40}");
        return Fits(C, 32) ? Unique(u"[0-9a-f]{32}") : UnicodeString();
      case TColumnKind::ckDescription: {
        if (C.Unique) return UniqueLetters(C);
        const int64_t W = Longest(u"words", 1);
        // Each word takes up to 22 characters and a blank, except that the last needs no blank,
        // hence the + 1. A length of 100 gives 101 / 23 = 4 words, at most 91 characters.
        const int64_t Most = T.Length < 0 ? 12 : (T.Length + 1) / (W + 1);
        if (Most < 1) return {};
        const UnicodeString Tag = Word();
        // The first word stands outside the repeated group, so the counts are one less than the
        // words: 4 words give {3,3}, 2 words {1,1}, and a column without a limit {3,11}.
        return Most == 1 ? Tag : Tag + u"( " + Tag + u"){" + Num(std::min<int64_t>(3, Most - 1)) + u"," + Num(Most - 1) + u"}";
      }
      case TColumnKind::ckCity: {
        const UnicodeString R = Ready(C, u"cities", 1, u"City");
        return !R.empty() ? R : Listed(C, CityPattern);
      }
      case TColumnKind::ckSubdivision: {
        const UnicodeString R = Ready(C, u"subdivisions", 1, u"Region");
        // The subdivisions list needs 51 characters, field 2 of places just 22, so a column of 30
        // is still filled. A unique column keeps the first answer, even an empty one.
        return !R.empty() || C.Unique ? R : Ready(C, u"places", 2, u"Place");
      }
      case TColumnKind::ckPostal: return Fits(C, 5) ? Unique(u"[0-9]{5}") : UnicodeString();
      case TColumnKind::ckCountry: {
        // Unique countries use the 13 codes while they suffice for the rows; beyond that Listed
        // turns to letters.
        if (C.Unique) return Fits(C, 2) ? Listed(C, CountryCodePattern) : UnicodeString();
        const UnicodeString R = Ready(C, u"countries", 1, u"Country");
        if (!R.empty()) return R;
        // The names need 9 characters; a narrower column gets the two-letter codes.
        return Fits(C, LongestChoice(CountryPattern)) ? Listed(C, CountryPattern) : Listed(C, CountryCodePattern);
      }
      case TColumnKind::ckCountryCode: return Listed(C, CountryCodePattern);
      case TColumnKind::ckStreet:
        if (C.Unique || !Fits(C, 22)) return {};
        // Called for the rotate line that the %LAST% in StreetPattern needs.
        Last();
        return StreetPattern;
      // The longest result is "Suite 999" with 9 characters.
      case TColumnKind::ckStreet2: return C.Unique || !Fits(C, 9) ? UnicodeString() : u"(Apt|Suite|Unit) %%INT:1,999%%";
      case TColumnKind::ckCurrency: return Listed(C, CurrencyPattern);
      case TColumnKind::ckColor: return Listed(C, ColorPattern);
      default: return {};
    }
  }
};

}  // namespace

// Patterns in the result follow the order of Columns. Rows matters for unique columns: it decides
// whether a word list is long enough and how wide a row number gets.
TTableContent DraftContent(UnicodeStringView Table, const std::vector<TContentColumn>& Columns, int64_t Rows) {
  return TContentBuilder(Table, Columns, Rows).Build();
}

}  // namespace quarnel
