# The program's own views keep to its own pages: drops from another X client,
# links, new windows, form posts and redirects, a cross-origin frame, and the
# content security policy of the served pages; the web window is left free.
oryn_e2e_tests(page_policy page_policy_test.py TIMEOUT 240 NEEDS_SERVICE)
