#!/usr/bin/env python3
"""Builds the ready lists from the data files of installed Debian packages.

Each list is a UTF-8 text file, one entry per line, its fields separated by a tab, in the order
of its source, so the same package version always gives the same bytes and a newer package
gives a newer list.

    make_ready_lists.py --manifest    prints "source<TAB>key<TAB>path" for every source file and
                                      "list<TAB>name" for every list
    make_ready_lists.py OUT_DIR       writes OUT_DIR/<name>.tsv for every list

Either fails with a message naming the missing file and its package when a source is missing.
"""

import gzip
import json
import os
import re
import sys
import tempfile

# key: (path, Debian package)
SOURCES = {
    "iso3166-1": ("/usr/share/iso-codes/json/iso_3166-1.json", "iso-codes"),
    "iso3166-2": ("/usr/share/iso-codes/json/iso_3166-2.json", "iso-codes"),
    "iso4217": ("/usr/share/iso-codes/json/iso_4217.json", "iso-codes"),
    "iso639-2": ("/usr/share/iso-codes/json/iso_639-2.json", "iso-codes"),
    "zone1970": ("/usr/share/zoneinfo/zone1970.tab", "tzdata"),
    "cities": ("/usr/share/misc/cities.dat.gz", "miscfiles"),
    "airports": ("/usr/share/misc/airport.gz", "miscfiles"),
    "propernames": ("/usr/share/dict/propernames.gz", "miscfiles"),
    "surnames": ("/usr/share/perl5/Text/Names.pm", "libtext-names-perl"),
    "words": ("/usr/share/dict/american-english", "wamerican"),
}


class SourceError(Exception):
    pass


def source(key):
    return SOURCES[key][0]


def read_text(key):
    path = source(key)
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        return f.read()


def read_json(key, root):
    with open(source(key), encoding="utf-8") as f:
        return json.load(f)[root]


def clean(field):
    # A tab or a line break inside a field would split the entry.
    return " ".join(field.split())


def countries():
    # The everyday English name where ISO gives one ("Bolivia" for "Bolivia, Plurinational State of").
    for c in read_json("iso3166-1", "3166-1"):
        yield c.get("common_name", c["name"]), c["alpha_2"], c["alpha_3"], c["numeric"]


def subdivisions():
    for s in read_json("iso3166-2", "3166-2"):
        yield s["name"], s["code"], s["type"], s["code"].split("-", 1)[0]


def currencies():
    for c in read_json("iso4217", "4217"):
        yield c["alpha_3"], c["name"], c["numeric"]


def languages():
    # The languages that have a two-letter code; the first of the names ISO lists ("Spanish" of
    # "Spanish; Castilian").
    for l in read_json("iso639-2", "639-2"):
        if "alpha_2" in l:
            name = l.get("common_name", l["name"].split(";")[0])
            yield name, l["alpha_2"], l["alpha_3"]


def time_zones():
    # zone1970.tab: countries (the first is the zone's own), coordinates, zone, comment. The city
    # is the zone's last part ("America/Argentina/Buenos_Aires": "Buenos Aires").
    for line in read_text("zone1970").splitlines():
        if not line or line.startswith("#"):
            continue
        codes, _, zone = line.split("\t")[:3]
        yield zone, zone.rsplit("/", 1)[-1].replace("_", " "), codes.split(",")[0]


# Names and retired codes of countries in miscfiles that are not ISO 3166-1 names or codes ("CS",
# Serbia and Montenegro, went to Serbia with Belgrade).
COUNTRY_ALIASES = {"UK": "GB", "CS": "RS", "Ivory Coast": "CI", "Jordania": "JO"}


def city_records():
    # cities.dat: records of "Key : value" lines ending with "//"; the cities among them that
    # name a country, in English or by its ISO code: name, country alpha-2, region as written.
    codes = {}
    for c in read_json("iso3166-1", "3166-1"):
        for key in ("alpha_2", "name", "common_name", "official_name"):
            if key in c:
                codes[c[key]] = c["alpha_2"]
    for record in read_text("cities").split("//\n"):
        fields = {}
        for line in record.splitlines():
            key, sep, value = line.partition(":")
            if sep:
                fields.setdefault(key.strip(), value.strip())
        country = fields.get("Country", "")
        if fields.get("Type") != "City" or not country:
            continue
        code = COUNTRY_ALIASES.get(country) or codes.get(country)
        if not code:
            print(f"make_ready_lists: cities: unknown country {country!r} of {fields['Name']!r} left out",
                  file=sys.stderr)
            continue
        yield fields["Name"], code, fields.get("Region", "")


def cities():
    for name, code, _region in city_records():
        yield name, code


def spelled_out(name):
    # German names as cities.dat writes them, without umlauts: "Thueringen" for "Thüringen".
    for letter, spelling in (("ä", "ae"), ("ö", "oe"), ("ü", "ue"), ("Ä", "Ae"), ("Ö", "Oe"), ("Ü", "Ue"), ("ß", "ss")):
        name = name.replace(letter, spelling)
    return name


def places():
    # The cities whose region names a subdivision of their country, by its ISO name, by its code
    # ("NY" for US-NY) or by its name without umlauts: city, subdivision, its ISO 3166-2 code,
    # country alpha-2, so that the four belong together.
    subdivisions = {}
    for s in read_json("iso3166-2", "3166-2"):
        country, code = s["code"].split("-", 1)
        for key in (s["name"], code, spelled_out(s["name"])):
            subdivisions.setdefault((country, key.casefold()), s)
    for name, country, region in city_records():
        s = subdivisions.get((country, region.casefold()))
        if s:
            yield name, s["name"], s["code"], country


def airports():
    # airport: code:name:country:subdivision:cities, after a comment line; the few without a
    # country are left out.
    for line in read_text("airports").splitlines():
        if not line or line.startswith("#"):
            continue
        code, name, country = line.split(":")[:3]
        if country:
            yield code, name, COUNTRY_ALIASES.get(country, country)


def given_names():
    for line in read_text("propernames").splitlines():
        if line.strip():
            yield (line.strip(),)


def family_names():
    # The 1000 commonest surnames of the 1990 US census, in upper case with their frequencies,
    # as a here-document of Text::Names; a line may hold more than one entry.
    text = read_text("surnames")
    match = re.search(r"^\$COMMON_SURNAMES = <<ENDNAMES;\n(.*?)^ENDNAMES$", text, re.M | re.S)
    if not match:
        raise SourceError(f"{source('surnames')}: the list of common surnames was not found")
    for name, _rank in re.findall(r"([A-Z][A-Z' -]*?)\s+\d+\.\d+\s+\d+\.\d+\s+(\d+)", match.group(1)):
        name = name.capitalize()
        if name.startswith("Mc") and len(name) > 2:
            name = "Mc" + name[2:].capitalize()
        yield (name,)


def words():
    # The common words: all in lower case (no names, no "iOS") and no possessives.
    for line in read_text("words").splitlines():
        if line.islower() and "'" not in line:
            yield (line,)


LISTS = {
    "countries": countries,
    "subdivisions": subdivisions,
    "currencies": currencies,
    "languages": languages,
    "time-zones": time_zones,
    "cities": cities,
    "places": places,
    "airports": airports,
    "given-names": given_names,
    "family-names": family_names,
    "words": words,
}


def check_sources():
    missing = [(path, package) for path, package in SOURCES.values() if not os.path.isfile(path)]
    if missing:
        raise SourceError("the ready lists need these files of Debian packages (scripts/setup installs them):\n"
                          + "\n".join(f"  {path} (package {package})" for path, package in missing))


def write_list(out_dir, name, entries):
    lines = []
    for entry in entries:
        fields = [clean(f) for f in entry]
        if not all(fields):
            raise SourceError(f"{name}: an entry with an empty field: {entry!r}")
        lines.append("\t".join(fields) + "\n")
    if not lines:
        raise SourceError(f"{name}: no entries")
    # Written aside and renamed, so an interrupted build never leaves half a list that looks done.
    fd, tmp = tempfile.mkstemp(dir=out_dir, prefix=f".{name}.")
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            f.writelines(lines)
        os.chmod(tmp, 0o644)
        os.replace(tmp, os.path.join(out_dir, f"{name}.tsv"))
    except BaseException:
        os.unlink(tmp)
        raise


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        check_sources()
        if argv[1] == "--manifest":
            for key, (path, _package) in SOURCES.items():
                print(f"source\t{key}\t{path}")
            for name in LISTS:
                print(f"list\t{name}")
            return 0
        out_dir = argv[1]
        os.makedirs(out_dir, exist_ok=True)
        for name, entries in LISTS.items():
            write_list(out_dir, name, entries())
    except (SourceError, OSError, ValueError, KeyError) as e:
        print(f"make_ready_lists: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
