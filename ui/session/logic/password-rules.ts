// The password rules of the registration form.

export interface PasswordRules {
  minChars: boolean;
  lowercase: boolean;
  uppercase: boolean;
  number: boolean;
  symbol: boolean;
}

export const PASSWORD_RULE_KEYS = ['minChars', 'lowercase', 'uppercase', 'number', 'symbol'] as const;

export function checkPassword(password: string): PasswordRules {
  return {
    minChars: password.length >= 8,
    lowercase: /[a-z]/.test(password),
    uppercase: /[A-Z]/.test(password),
    number: /[0-9]/.test(password),
    symbol: /[^a-zA-Z0-9]/.test(password),
  };
}

export function allRulesMet(rules: PasswordRules): boolean {
  return PASSWORD_RULE_KEYS.every((k) => rules[k]);
}
