#!/usr/bin/env python3
"""bench/replay_log.py SIZE_MB OUT -- writes a realistic combined access log of at least SIZE_MB.

The mix: 60 % of requests for protected files (.jpg .png .gif .zip), the rest pages, scripts
and style sheets; 30 % with a foreign Referer (many distinct origins, so the top tables fill),
10 % without one, the rest from the site's own pages (some over https or without "www.").
URLs and user agents are long, as real ones are; a few URLs carry escapes and a query string.
Deterministic: the same size gives the same file.
"""
import random
import sys


def main():
    size = int(sys.argv[1]) * 1_000_000
    out = sys.argv[2]
    rng = random.Random(12)
    words = ["gallery", "photos", "2026", "summer", "holiday", "uploads", "thumbs", "large", "products",
             "catalogue", "assets", "static", "media", "archive", "downloads", "users", "profile", "banner"]

    def path(depth):
        return "/" + "/".join(rng.choice(words) + ("-" + str(rng.randrange(10000)) if rng.random() < .5 else "")
                              for _ in range(depth))

    protected = [path(rng.randrange(2, 6)) + "/" + "img_%06d" % rng.randrange(10**6) +
                 rng.choice([".jpg", ".jpg", ".png", ".gif", ".zip", ".JPG"]) for _ in range(40000)]
    protected += [p + "?v=" + str(rng.randrange(100)) for p in protected[:2000]]
    protected += [p.replace("img_", "img\\x20") for p in protected[:500]]
    pages = [path(rng.randrange(1, 5)) + rng.choice([".html", "/", ".php?id=%d" % rng.randrange(10**5), ".css", ".js"])
             for _ in range(20000)]
    own = [rng.choice(["http://www.example.com", "https://www.example.com", "https://example.com"]) + p
           for p in rng.sample(pages, 5000)]
    foreign = ["%s://%s%s.%s%s" % (rng.choice(["http", "https"]), rng.choice(["", "www.", "m.", "img."]),
                                    "site%d" % rng.randrange(200000), rng.choice(["com", "net", "example", "org", "cn"]),
                                    path(rng.randrange(1, 4))) for _ in range(100000)]
    agents = ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%d.0.%d.%d "
              "Safari/537.36 Edg/%d.0.%d.%d" % (rng.randrange(90, 131), rng.randrange(5000), rng.randrange(200),
                                                 rng.randrange(90, 131), rng.randrange(3000), rng.randrange(100))
              for _ in range(300)]
    agents += ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_%d like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
               "Version/17.%d Mobile/15E148 Safari/604.1" % (rng.randrange(8), rng.randrange(8)) for _ in range(100)]
    months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

    written = 0
    with open(out, "w", encoding="latin-1", newline="\n") as log:
        while written < size:
            lines = []
            for _ in range(10000):
                url = rng.choice(protected) if rng.random() < .6 else rng.choice(pages)
                draw = rng.random()
                referer = rng.choice(foreign) if draw < .3 else "-" if draw < .4 else rng.choice(own)
                lines.append('%d.%d.%d.%d - - [%02d/%s/2026:%02d:%02d:%02d +0000] "%s %s HTTP/1.1" %d %d "%s" "%s"\n' % (
                    rng.randrange(1, 224), rng.randrange(256), rng.randrange(256), rng.randrange(1, 255),
                    rng.randrange(1, 29), rng.choice(months), rng.randrange(24), rng.randrange(60), rng.randrange(60),
                    "GET" if rng.random() < .97 else "HEAD", url, rng.choice([200, 200, 200, 304, 404]),
                    rng.randrange(200, 900000), referer, rng.choice(agents)))
            block = "".join(lines)
            log.write(block)
            written += len(block)


if __name__ == "__main__":
    main()
