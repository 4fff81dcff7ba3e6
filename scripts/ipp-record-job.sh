#!/bin/sh
# The print command of the test printers (ippeveprinter -c): keeps, beside
# the document it is given, what the printer received with it (the job's
# IPP attributes, one NAME=VALUE line each) in DOCUMENT.env.
env | grep '^IPP_' | sort >"$1.env.tmp" && mv "$1.env.tmp" "$1.env"
