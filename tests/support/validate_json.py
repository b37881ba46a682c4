#!/usr/bin/env python3
"""Validates JSON against a definition of plim-panel's schema (docs/plim-panel.schema.json).

    validate_json.py SCHEMA DEFINITION [FILE]   each line of FILE (or standard input) must be one
                                                JSON object valid as $defs/DEFINITION; exit 1 if not
    validate_json.py SCHEMA --serve             for a test program: reads "DEFINITION<TAB>JSON" lines,
                                                answers each with one line, "ok" or "invalid: why"
"""
import json
import sys

import jsonschema


def validator_for(schema, definition):
    wanted = dict(schema)
    wanted.pop("$ref", None)
    wanted["$ref"] = "#/$defs/" + definition
    cls = jsonschema.validators.validator_for(schema)
    return cls(wanted, format_checker=cls.FORMAT_CHECKER)


# Which answer an object means to be: the key only its command's report has.
COMMAND_KEYS = {"status": "plan", "install": "force", "remove": "leftover", "verify": "kind"}


def meant_answer(value):
    if not isinstance(value, dict):
        return None
    if value.get("outcome") == "allUsers":
        return "allUsersAnswer"
    command = value.get("command")
    if command in COMMAND_KEYS and COMMAND_KEYS[command] in value:
        return command + "Answer"
    return "bareAnswer"


def judge(validators, schema, definition, text):
    if definition not in schema.get("$defs", {}):
        return "invalid: the schema has no definition " + definition
    if "\n" in text.rstrip("\n"):
        return "invalid: more than one line"
    try:
        value = json.loads(text)
    except ValueError as error:
        return "invalid: not JSON: " + str(error)
    if definition not in validators:
        validators[definition] = validator_for(schema, definition)
    errors = list(validators[definition].iter_errors(value))
    if not errors:
        return "ok"
    # "Valid under none of the answers" says little: say what fails in the answer it meant to be.
    meant = meant_answer(value) if definition == "answer" else None
    if meant:
        if meant not in validators:
            validators[meant] = validator_for(schema, meant)
        errors = list(validators[meant].iter_errors(value)) or errors
    # Keys count as unexpected while the rest fails: the rest is the cause.
    causes = [error for error in errors if error.validator != "unevaluatedProperties"] or errors
    best = jsonschema.exceptions.best_match(causes)
    where = "/".join(str(part) for part in best.absolute_path) or "(top)"
    return "invalid: at " + where + ": " + best.message.replace("\n", " ")


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.validators.validator_for(schema).check_schema(schema)
    validators = {}
    if argv[2] == "--serve":
        for line in sys.stdin:
            definition, _, text = line.rstrip("\n").partition("\t")
            sys.stdout.write(judge(validators, schema, definition, text) + "\n")
            sys.stdout.flush()
        return 0
    source = open(argv[3], encoding="utf-8") if len(argv) > 3 else sys.stdin
    failed = False
    count = 0
    for number, line in enumerate(source, 1):
        if not line.strip():
            continue
        count += 1
        verdict = judge(validators, schema, argv[2], line)
        if verdict != "ok":
            sys.stderr.write("line %d: %s\n" % (number, verdict))
            failed = True
    if count == 0:
        sys.stderr.write("no JSON to validate\n")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
